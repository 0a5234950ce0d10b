/*
 * Reads preference values, turning a failed or missing read into 0 or empty text.
 */
#include "ui/mail/SupportPreferences.h"

#include "persistence/UserPreferences.h"

int IntPreference(UserPreferences& preferences, const char16_t* name)
{
    int value = 0;
    (void)preferences.GetIntValue(name, value);
    return value;
}

std::string TextPreference(UserPreferences& preferences, const char16_t* name)
{
    TpnUtf8String value;
    // A successful read can still leave no text behind, and that case also gives an empty string.
    if (!preferences.GetUtf8StringValue(name, value) || !value.c_str())
        return {};
    return value.c_str();
}
