/*
 * Builds the buddy list's label texts from resource strings: counts of playable files with
 * comma-grouped digits, how many buddies may still be added under kRosterLimit, and the invitation
 * area's title.
 */
#include "ui/core/BuddyListTexts.h"

#include "ui/core/BuddyListRows.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"

namespace desktop {
namespace {

std::u16string Number(long long value)
{
    return ToUtf16(std::to_string(value));
}

} // namespace

// Example: 1234567 becomes "1,234,567"; for -1234, first skips the sign so the result is "-1,234",
// and -123 gets no comma.
std::u16string GroupedNumber(int count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    const size_t first = count < 0 ? 1 : 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > first && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return ToUtf16(grouped);
}

std::u16string PlayableFilesText(const StringSource& texts, int count)
{
    if (count < 0)
        return u"";
    // Zero and one use fixed English texts; only counts of two or more go through text 327.
    if (count == 0)
        return u"No playable files\n";
    if (count == 1)
        return u"1 playable file\n";
    return FormatText(LoadResourceString(texts, 327), {GroupedNumber(count)});
}

std::u16string LimitText(const StringSource& texts, int buddyCount)
{
    const std::u16string limit = Number(kRosterLimit);
    // With kRosterLimit 30: 10 buddies give 342 with "20" and "30", 29 give 343, exactly 30 give
    // an empty text, and 31 or more give 317.
    if (buddyCount <= 0)
        return FormatText(LoadResourceString(texts, 344), {limit});
    if (buddyCount < kRosterLimit - 1)
        return FormatText(LoadResourceString(texts, 342), {Number(kRosterLimit - buddyCount), limit});
    if (buddyCount == kRosterLimit - 1)
        return FormatText(LoadResourceString(texts, 343), {limit});
    if (buddyCount == kRosterLimit)
        return u"";
    return FormatText(LoadResourceString(texts, 317), {limit});
}

std::u16string InvitationsTitle(const StringSource& texts, size_t count)
{
    // Zero takes the plural form 384 with "0".
    if (count == 1)
        return LoadResourceString(texts, 383);
    return FormatText(LoadResourceString(texts, 384), {Number(static_cast<long long>(count))});
}

} // namespace desktop
