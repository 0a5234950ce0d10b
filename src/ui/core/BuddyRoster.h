// The roster the buddy list shows: one entry per account (the own account
// first), each with a state and the computers the peer sees online with
// their loads. It merges the XMPP roster reports and the peer's answers and
// turns the result into the list's rows. Not locked: the buddy list's
// controller serialises the merges.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/BuddyListRows.h"
#include "ui/core/DesktopPorts.h"
#include "xmpp/AccountManager.h"

namespace desktop {

struct BuddyEntry {
    std::string name; // UTF-8
    std::map<std::string, uint8_t> locations;
    int state = BUDDY_NOT_KNOWN_ONLINE;
};

class BuddyRoster {
public:
    // The report's accounts after ownAccount: new ones enter in the state
    // their subscription gives, known ones move on, missing ones go.
    // invitations := the invitations received, each name once.
    void MergeRoster(const RosterReport& report, const std::string& ownAccount,
                     std::vector<std::u16string>& invitations);
    // The computers the peer reports online; nothing when it did not answer.
    void MergePeers(const std::optional<std::vector<PeerComputer>>& answer);
    // Each known computer's load, added when it was missing.
    void ApplyLoads(const std::vector<PeerComputerLoad>& loads);
    // rows := each account (the first as the own account), then its
    // computers; answers how many buddies count towards the limit.
    int BuildRows(std::vector<BuddyRow>& rows);

    bool Empty() const { return _entries.empty(); }
    void Clear() { _entries.clear(); }
    const std::vector<BuddyEntry>& Entries() const { return _entries; }

private:
    BuddyEntry* Find(const std::string& name);

    std::vector<BuddyEntry> _entries;
};

} // namespace desktop
