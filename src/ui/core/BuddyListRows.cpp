/*
 * Turns buddy-list rows into what the window draws and hit-tests. Each row's itemData holds a kind
 * in the low 16 bits and, for computers, a load in the high bits. The kind picks the resource text
 * wrapped around the label and the title and body of the hover tip. Invitation rows map a point to
 * an accept or decline zone, context menus walk up to the owning account row, and sorting compares
 * texts with ASCII case folding. Every function is stateless and reads its texts from the
 * StringSource passed in.
 */
#include "ui/core/BuddyListRows.h"

#include <algorithm>

#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"

namespace desktop {
namespace {

// Tips of computer rows only show over the bitmap at the row's left.
constexpr int kComputerTipWidth = 35;

std::u16string Text(const StringSource& texts, int id)
{
    return LoadResourceString(texts, id);
}

std::u16string Format(const StringSource& texts, int id, const std::u16string& argument)
{
    return FormatText(Text(texts, id), {argument});
}

// Falls back to the account name itself when no display name is known, so a tip always names the
// row.
std::u16string DisplayName(const std::u16string& name, const DisplayNames& names)
{
    const auto found = names.find(name);
    return found == names.end() ? name : found->second;
}

// Folds only ASCII A to Z; every other code unit, accented letters included, compares as it is.
char16_t Folded(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

// Example: load 40 gives (40 << 16) + 601, and load 150 is capped to 100 and gives (100 << 16) +
// 602, so the high word never exceeds 100.
uint32_t ComputerRowData(unsigned load)
{
    if (load <= 65)
        return (load << 16) + kComputerRow;
    return (std::min(load, 100u) << 16) + kBusyComputerRow;
}

// Computer rows keep their text; an account "x" with display name "X" becomes "x (X)".
std::u16string RowLabel(const BuddyRow& row, const DisplayNames& names)
{
    if (!row.IsAccount())
        return row.text;
    const auto found = names.find(row.text);
    return found == names.end() ? row.text : row.text + u" (" + found->second + u")";
}

std::u16string DrawnRowText(const StringSource& texts, const BuddyRow& row, const DisplayNames& names)
{
    const std::u16string label = RowLabel(row, names);
    // BUDDY_ONLINE, BUDDY_OWN_ACCOUNT and computer kinds fall to default and draw the bare label.
    switch (row.Kind()) {
    case BUDDY_NOT_KNOWN_ONLINE:
        return Format(texts, 363, label);
    case BUDDY_OFFLINE:
        return Format(texts, 365, label);
    case BUDDY_FOLLOWER:
    case BUDDY_INVITED:
        return Format(texts, 366, label);
    case BUDDY_OVER_LIMIT:
    case BUDDY_FOLLOWER_OVER_LIMIT:
        return Format(texts, 364, label);
    case BUDDY_STATE_5:
        return u"";
    default:
        return label;
    }
}

std::optional<RowTip> BuddyRowTip(const StringSource& texts, const std::vector<BuddyRow>& rows, size_t index,
                                  int x, const DisplayNames& names)
{
    if (index >= rows.size())
        return std::nullopt;
    const BuddyRow& row = rows[index];
    const std::u16string name = DisplayName(row.text, names);
    // Tips use the display name alone, unlike the drawn label, which keeps the account name in
    // front.
    switch (row.Kind()) {
    case BUDDY_NOT_KNOWN_ONLINE:
        return RowTip{Format(texts, 318, name), Text(texts, 319)};
    case BUDDY_OFFLINE:
        return RowTip{Format(texts, 359, name), Text(texts, 349)};
    case BUDDY_ONLINE:
        return RowTip{Format(texts, 360, name), Format(texts, 345, name)};
    case BUDDY_FOLLOWER:
    case BUDDY_FOLLOWER_OVER_LIMIT:
        return RowTip{Format(texts, 359, name), Format(texts, 358, name)};
    case BUDDY_OVER_LIMIT:
        return RowTip{Format(texts, 391, ToUtf16(std::to_string(kRosterLimit))), Format(texts, 350, name)};
    case BUDDY_INVITED:
        return RowTip{Format(texts, 341, name), Format(texts, 362, name)};
    case BUDDY_OWN_ACCOUNT: {
        // The own account's body text depends on whether the next row is one of its computers,
        // that is, a non-account row; on the last row it takes 382.
        const bool computerBelow = index + 1 < rows.size() && !rows[index + 1].IsAccount();
        return RowTip{Text(texts, 331), Text(texts, computerBelow ? 392 : 382)};
    }
    // Computer rows and BUDDY_STATE_5 land here, and the tip shows only while x is left of
    // kComputerTipWidth: x 34 shows it, x 35 gives none.
    default:
        if (x >= kComputerTipWidth)
            return std::nullopt;
        return RowTip{Format(texts, 346, row.text), Format(texts, 347, ToUtf16(std::to_string(row.Load())))};
    }
}

InvitationZone InvitationZoneAt(int x, int y)
{
    // Both buttons share the band y 5..15, and x 27..31 between them is no zone, so (30, 10)
    // yields None.
    if (y < 5 || y > 15)
        return InvitationZone::None;
    if (x >= 6 && x <= 26)
        return InvitationZone::Accept;
    if (x >= 32 && x <= 52)
        return InvitationZone::Decline;
    return InvitationZone::None;
}

std::optional<RowTip> InvitationTip(const StringSource& texts, const std::u16string& name, int x, int y,
                                    const DisplayNames& names)
{
    const InvitationZone zone = InvitationZoneAt(x, y);
    if (zone == InvitationZone::None)
        return std::nullopt;
    return RowTip{Format(texts, 340, DisplayName(name, names)), Text(texts, zone == InvitationZone::Accept ? 312 : 313)};
}

std::optional<size_t> MenuTarget(const std::vector<BuddyRow>& rows, size_t index)
{
    if (index >= rows.size())
        return std::nullopt;
    // Walks up from a computer row to the account it belongs to: with rows [own, pc, buddy, pc1,
    // pc2], index 4 yields 2, while index 1 walks to 0 and yields none.
    size_t target = index;
    while (!rows[target].IsAccount()) {
        if (target == 0)
            return std::nullopt;
        --target;
    }
    // Row 0 and the own account are never targets for removal.
    if (target == 0 || rows[target].Kind() == BUDDY_OWN_ACCOUNT)
        return std::nullopt;
    return target;
}

int CompareRowTexts(const std::u16string& a, const std::u16string& b)
{
    const size_t length = std::min(a.size(), b.size());
    for (size_t i = 0; i < length; ++i) {
        const char16_t x = Folded(a[i]);
        const char16_t y = Folded(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // On a shared prefix the shorter text sorts first: "ab" against "ABC" gives -1, and "ab"
    // against "AB" gives 0.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace desktop
