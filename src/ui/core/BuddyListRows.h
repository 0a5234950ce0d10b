// The rows of the buddy list and of the invitation list as the window draws
// and hit-tests them: what a row's item data means, the text drawn, the
// hover tips, the invitation buttons' zones and the buddy a context menu
// removes. Plain functions over the rows the controller built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/StringSource.h"

namespace desktop {

// Buddy states, the low word of a buddy row's item data.
enum BuddyState : int {
    BUDDY_NOT_KNOWN_ONLINE = 1, // mutual, within the limit, the peer has not told yet
    BUDDY_OFFLINE = 2,          // mutual, within the limit, no computer online
    BUDDY_ONLINE = 3,           // mutual, at least one computer online
    BUDDY_FOLLOWER = 4,         // follows this account, its request to follow back pending
    BUDDY_STATE_5 = 5,          // never set; drawn without text
    BUDDY_OVER_LIMIT = 6,       // mutual, beyond the roster limit
    BUDDY_FOLLOWER_OVER_LIMIT = 7,
    BUDDY_INVITED = 8,          // this account's invitation is pending
    BUDDY_OWN_ACCOUNT = 9,
};

// Computer rows: the low word, the load in the high word.
constexpr uint32_t kComputerRow = 601;
constexpr uint32_t kBusyComputerRow = 602;
constexpr int kRosterLimit = 30;

struct BuddyRow {
    std::u16string text;
    uint32_t itemData = 0;

    int Kind() const { return static_cast<int>(itemData & 0xFFFF); }
    int Load() const { return static_cast<int>(itemData >> 16); }
    // A buddy or the own account (not a computer).
    bool IsAccount() const { return Kind() < 10; }
    bool operator==(const BuddyRow&) const = default;
};

// Account name to display name.
using DisplayNames = std::map<std::u16string, std::u16string>;

// The item data of a computer with that load: bitmap 601 up to 65, else
// 602 with the load drawn as at most 100.
uint32_t ComputerRowData(unsigned load);

// An account row's text with " (display name)" when one is known.
std::u16string RowLabel(const BuddyRow& row, const DisplayNames& names);
// What the row draws: the label, in states other than 3 and 9 inside that
// state's text (none for state 5); a computer row its text.
std::u16string DrawnRowText(const StringSource& texts, const BuddyRow& row, const DisplayNames& names);

struct RowTip {
    std::u16string title;
    std::u16string body;
};

// The tip over row index at x (relative to the row): computer rows and
// state 5 only within the first 35 pixels. Names are display names alone.
std::optional<RowTip> BuddyRowTip(const StringSource& texts, const std::vector<BuddyRow>& rows, size_t index,
                                  int x, const DisplayNames& names);

enum class InvitationZone { None, Accept, Decline };
// The button under (x, y), relative to the invitation row; bounds included.
InvitationZone InvitationZoneAt(int x, int y);
std::optional<RowTip> InvitationTip(const StringSource& texts, const std::u16string& name, int x, int y,
                                    const DisplayNames& names);

// The row of the buddy that a context menu on row index removes: the row
// itself for a buddy, the buddy above a computer; none for the own account,
// its computers and row 0.
std::optional<size_t> MenuTarget(const std::vector<BuddyRow>& rows, size_t index);
// The first command id of the removal menu: 4096 + the target row.
constexpr int kRemoveBuddyCommand = 4096;

// Row order of the sorted lists: the texts compared without regard to case.
int CompareRowTexts(const std::u16string& a, const std::u16string& b);

} // namespace desktop
