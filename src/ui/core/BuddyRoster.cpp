/*
 * Keeps the buddy list's model in _entries, one entry per account, matched by exact UTF-8 name,
 * with the own account first. MergeRoster rebuilds the set of accounts from an XMPP roster report
 * and moves each entry's state. MergePeers marks which accounts have computers the peer sees
 * online, and ApplyLoads fills in those computers' loads. BuildRows flattens the result into rows.
 * A roster merge puts mutual buddies back to not-known-online, and they stay there until a
 * MergePeers call.
 */
#include "ui/core/BuddyRoster.h"

#include <algorithm>
#include <set>

#include "foundation/TpnLog.h"
#include "ui/core/DesktopStrings.h"

namespace desktop {
namespace {

// Active entries are within the roster limit; inactive buddies and inactive accepted followers
// take the over-limit states, and any other subscription becomes BUDDY_INVITED.
int NewState(const RosterEntry& item)
{
    switch (item.state) {
    case ROSTER_BUDDY:
        return item.active ? BUDDY_NOT_KNOWN_ONLINE : BUDDY_OVER_LIMIT;
    case ROSTER_ACCEPTED:
        return item.active ? BUDDY_FOLLOWER : BUDDY_FOLLOWER_OVER_LIMIT;
    default:
        return BUDDY_INVITED;
    }
}

// A mutual entry still reported as a buddy restarts from NewState, so ONLINE or OFFLINE drops back
// to NOT_KNOWN_ONLINE until presence arrives. A pending entry moves on only once the report says
// buddy or accepted, so INVITED with a ROSTER_BUDDY item becomes NOT_KNOWN_ONLINE. Every other
// state, the own account included, stays as it is.
int NextState(int state, const RosterEntry& item)
{
    const bool wasMutual = state == BUDDY_NOT_KNOWN_ONLINE || state == BUDDY_OFFLINE || state == BUDDY_ONLINE ||
                           state == BUDDY_OVER_LIMIT;
    if (wasMutual && item.state == ROSTER_BUDDY)
        return NewState(item);
    const bool wasPending = state == BUDDY_FOLLOWER || state == BUDDY_FOLLOWER_OVER_LIMIT ||
                            (state == BUDDY_INVITED && item.state != ROSTER_INVITED);
    if (wasPending && (item.state == ROSTER_BUDDY || item.state == ROSTER_ACCEPTED))
        return NewState(item);
    return state;
}

// The comparison ignores ASCII case, so one inviter reported twice in different case is listed
// once.
bool Listed(const std::vector<std::u16string>& invitations, const std::u16string& name)
{
    return std::any_of(invitations.begin(), invitations.end(),
                       [&name](const std::u16string& listed) { return CompareRowTexts(listed, name) == 0; });
}

} // namespace

// Linear exact match; the pointer stays valid only until _entries is next resized.
BuddyEntry* BuddyRoster::Find(const std::string& name)
{
    const auto found =
        std::find_if(_entries.begin(), _entries.end(), [&name](const BuddyEntry& entry) { return entry.name == name; });
    return found == _entries.end() ? nullptr : &*found;
}

void BuddyRoster::MergeRoster(const RosterReport& report, const std::string& ownAccount,
                              std::vector<std::u16string>& invitations)
{
    // The own account enters as itself: as a mutual buddy beyond the limit
    // the peer's report of its other computers would be refused.
    std::vector<RosterEntry> items{RosterEntry{ownAccount, ROSTER_BUDDY, false}};
    invitations.clear();
    for (const RosterEntry& item : report) {
        // Subscriptions outside ROSTER_BUDDY..ROSTER_INVITATION_RECEIVED are logged and dropped.
        if (item.state < ROSTER_BUDDY || item.state > ROSTER_INVITATION_RECEIVED) {
            TPN_LOG(TPN_ERROR, "Roster item %s has the unknown subscription %d; skipped", item.name.c_str(), item.state);
            continue;
        }
        // Received invitations go only into the invitations list and never become entries.
        if (item.state == ROSTER_INVITATION_RECEIVED) {
            const std::u16string name = ToUtf16(item.name);
            if (!Listed(invitations, name))
                invitations.push_back(name);
        } else if (std::none_of(items.begin(), items.end(),
                                [&item](const RosterEntry& listed) { return listed.name == item.name; })) {
            // The first report of a name wins; a report of the own account is dropped because the
            // own account is already first in items.
            items.push_back(item);
        }
    }

    // Entries whose account the report no longer names are removed, along with their computers.
    std::erase_if(_entries, [&items](const BuddyEntry& entry) {
        return std::none_of(items.begin(), items.end(),
                            [&entry](const RosterEntry& item) { return item.name == entry.name; });
    });
    // New entries are appended after the existing ones, so a known entry keeps its place; only
    // items.front(), the own account, enters as BUDDY_OWN_ACCOUNT.
    for (const RosterEntry& item : items) {
        if (BuddyEntry* entry = Find(item.name))
            entry->state = NextState(entry->state, item);
        else
            _entries.push_back(BuddyEntry{item.name, {}, &item == &items.front() ? BUDDY_OWN_ACCOUNT : NewState(item)});
    }
}

void BuddyRoster::MergePeers(const std::optional<std::vector<PeerComputer>>& answer)
{
    // When the peer gave no answer, every computer is dropped and online buddies show offline;
    // not-known ones keep their state.
    if (!answer) {
        for (BuddyEntry& entry : _entries) {
            if (entry.state == BUDDY_ONLINE)
                entry.state = BUDDY_OFFLINE;
            entry.locations.clear();
        }
        return;
    }
    std::set<std::pair<std::string, std::string>> reported;
    for (const PeerComputer& computer : *answer) {
        BuddyEntry* entry = Find(computer.screenName);
        if (!entry) {
            TPN_LOG(TPN_ERROR, "Peer reported presence for buddy %s which is missing from the roster",
                    computer.screenName.c_str());
        } else if (entry->state == BUDDY_OVER_LIMIT || entry->state == BUDDY_FOLLOWER_OVER_LIMIT) {
            // Over-limit buddies are logged, but they are not marked online and their computers
            // are not added.
            TPN_LOG(TPN_WARNING, "Peer reported presence for buddy %s which exceeds the roster maximum",
                    computer.screenName.c_str());
        } else {
            entry->state = BUDDY_ONLINE;
            // A reported computer starts at load 0, replacing any earlier load, until ApplyLoads
            // sets it.
            entry->locations[computer.location] = 0;
            reported.emplace(computer.screenName, computer.location);
        }
    }
    // Computers missing from this answer are removed, and a buddy left without any turns offline,
    // even one still NOT_KNOWN_ONLINE.
    for (BuddyEntry& entry : _entries) {
        std::erase_if(entry.locations, [&](const auto& location) {
            return reported.count({entry.name, location.first}) == 0;
        });
        if (entry.locations.empty() && (entry.state == BUDDY_ONLINE || entry.state == BUDDY_NOT_KNOWN_ONLINE))
            entry.state = BUDDY_OFFLINE;
    }
}

void BuddyRoster::ApplyLoads(const std::vector<PeerComputerLoad>& loads)
{
    // Unknown accounts are ignored, but an unknown computer of a known account is added with its
    // load.
    for (const PeerComputerLoad& load : loads) {
        if (BuddyEntry* entry = Find(load.computer.screenName))
            entry->locations[load.computer.location] = static_cast<uint8_t>(load.load);
    }
}

int BuddyRoster::BuildRows(std::vector<BuddyRow>& rows)
{
    rows.clear();
    if (_entries.empty())
        return 0;
    // The first entry is forced to the own account's state here as well.
    _entries.front().state = BUDDY_OWN_ACCOUNT;
    int count = 0;
    for (const BuddyEntry& entry : _entries) {
        // Only states 1 to 4 count toward the limit: not known, offline, online and followers.
        if (entry.state < BUDDY_STATE_5)
            ++count;
        rows.push_back({ToUtf16(entry.name), static_cast<uint32_t>(entry.state)});
        // Computer rows follow their account in the map's order, sorted by location name.
        for (const auto& [location, load] : entry.locations)
            rows.push_back({ToUtf16(location), ComputerRowData(load)});
    }
    return count;
}

} // namespace desktop
