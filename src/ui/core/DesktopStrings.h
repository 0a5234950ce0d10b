// Conversions between the dialogs' UTF-16 texts and the UTF-8 the
// preferences and the XMPP worker take, and the stored password.
#pragma once

#include <string>

#include "ui/core/PreferenceReads.h"

class UserPreferences;

namespace desktop {

std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);
// The stored password in clear; empty when none.
std::string ReadStoredPassword(UserPreferences& preferences);

} // namespace desktop
