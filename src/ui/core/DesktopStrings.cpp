/*
 * Converts between UTF-8 and UTF-16 through the foundation string types, returning empty input at
 * once, and reads the stored password.
 */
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

std::string ReadStoredPassword(UserPreferences& preferences)
{
    TpnUtf8String value;
    // A failed read also gives empty, just like no stored password.
    if (!preferences.GetEncryptedString(value))
        return {};
    return value.ToStdString();
}

} // namespace desktop
