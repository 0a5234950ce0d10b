// The roster as the account service shows it: the state of each item, the
// acceptance stamps in the item names, the two orders of the lines, and the
// choice of the active buddies that the peer program shares with.
//
// Pure over the items handed in; the manager reads them from the library's
// roster and writes the results out.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gloox/gloox.h>

#include "XmlBindingH.h"
#include "xmpp/AccountManager.h"

namespace roster {

// The address of an item recording a received invitation on the server:
// this prefix, then the inviter's bare address. A pending request alone is
// not kept on the roster between logins.
inline const std::string kInvitationPrefix = "_cv_rec_inv_.";
// Between the display name and the acceptance stamp in an item's name.
inline const std::string kStampSeparator = " _cv_pr:";
// Only this many buddies are shared with at a time.
inline constexpr int kMaxActiveBuddies = 30;
inline constexpr int kNoState = -1;

// The state of an item's subscription, or kNoState.
int MapSubscription(int subscription);

// name + separator + hex(seconds * 1000 + counter mod 1000); counts the counter up.
std::string MakeStampedName(const std::string& name, int64_t secondsSince1970, int& counter);

struct SplitName {
    std::string name;
    int64_t stamp;
};
SplitName SplitStampedName(const std::string& itemName);

// Oldest acceptance first; equal stamps by name, ignoring case.
struct StampOrder {
    bool operator()(const RosterEntry& a, const RosterEntry& b) const;
};
using StampedRoster = std::set<RosterEntry, StampOrder>;

// What the roster needs of one library item.
struct Item {
    std::string address; // bare
    std::string name;
    int subscription;
};

// The lines of the items, in stamp order; items that fit no state are left
// out with a warning.
StampedRoster CollectRoster(const std::vector<Item>& items);

// Marks the 30 oldest buddies and accepted contacts active, puts the active
// buddies' names into `buddies` and every line into `report`.
void ChooseActive(const StampedRoster& stamped, BuddyList& buddies, RosterReport& report);

bool HasInvitationPrefix(const std::string& address);
// The address without the invitation prefix, when it has one.
std::string StripInvitationPrefix(const std::string& address);

} // namespace roster
