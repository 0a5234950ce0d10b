// The support request's reads of the preferences: a missing value reads as
// 0 or as empty text, as the information text reports it.
#pragma once

#include <string>

class UserPreferences;

int IntPreference(UserPreferences& preferences, const char16_t* name);
// UTF-8 text up to its first zero byte (a stored empty text may keep its
// terminator).
std::string TextPreference(UserPreferences& preferences, const char16_t* name);
