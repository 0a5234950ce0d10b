/*
 * Thin wrappers over UserPreferences that turn a failed read into an empty string or the caller's
 * fallback, so callers need no success flag.
 */
#include "ui/core/PreferenceReads.h"

#include "foundation/TpnString.h"
#include "persistence/UserPreferences.h"

namespace desktop {

std::string ReadUtf8Preference(UserPreferences& preferences, const char16_t* key)
{
    TpnUtf8String value;
    if (!preferences.GetUtf8StringValue(key, value))
        return {};
    return value.ToStdString();
}

int ReadIntPreference(UserPreferences& preferences, const char16_t* key, int fallback)
{
    int value = fallback;
    (void)preferences.GetIntValue(key, value);
    return value;
}

} // namespace desktop
