#include "ui/core/DesktopStrings.h"

#include "foundation/TpnString.h"
#include "persistence/UserPreferences.h"

namespace desktop {

std::string ToUtf8(const std::u16string& text)
{
    if (text.empty())
        return {};
    return TpnUtf8String(TpnUtf16String(text)).ToStdString();
}

std::u16string ToUtf16(const std::string& text)
{
    if (text.empty())
        return {};
    return TpnUtf16String(TpnUtf8String(text)).ToU16String();
}

std::string ReadUtf8Preference(UserPreferences& preferences, const char16_t* key)
{
    TpnUtf8String value;
    if (!preferences.GetUtf8StringValue(key, value))
        return {};
    // A text value ends at its first zero unit (an empty value is stored as
    // zero units alone).
    return value.c_str();
}

std::string ReadStoredPassword(UserPreferences& preferences)
{
    TpnUtf8String value;
    if (!preferences.GetEncryptedString(value))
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
