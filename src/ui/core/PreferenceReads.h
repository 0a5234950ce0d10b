// Reads of single preferences where a missing value stands for a plain
// default: the settings dialogs and the support information text show it.
#pragma once

#include <string>

class UserPreferences;

namespace desktop {

// A UTF-8 text preference; empty when missing.
std::string ReadUtf8Preference(UserPreferences& preferences, const char16_t* key);
// An integer preference, or fallback when missing.
int ReadIntPreference(UserPreferences& preferences, const char16_t* key, int fallback);

} // namespace desktop
