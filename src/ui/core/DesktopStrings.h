// Conversions between the dialogs' UTF-16 texts and the UTF-8 the
// preferences and the XMPP worker take, and the preference texts read here.
#pragma once

#include <string>

class UserPreferences;

namespace desktop {

std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);
// A UTF-8 text preference; empty when missing.
std::string ReadUtf8Preference(UserPreferences& preferences, const char16_t* key);
// The stored password in clear; empty when none.
std::string ReadStoredPassword(UserPreferences& preferences);
// An integer preference, or fallback when missing.
int ReadIntPreference(UserPreferences& preferences, const char16_t* key, int fallback);

} // namespace desktop
