/*
 * Keeps, under one mutex, a map from peer to its latest advertised state, its count of open
 * registrations and the time the last one ended. Begin and End adjust the count. ListFor both
 * filters by buddy name and prunes entries whose grace has passed, so forgetting happens only when
 * a list is requested.
 */
#include "ActivePeerTable.h"

#include <algorithm>
#include <strings.h>

bool sameScreenName(const std::string& a, const std::string& b)
{
    // Lengths are compared first, so strncasecmp over a.size() bytes covers both whole strings.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

ActivePeerTable::ActivePeerTable(std::chrono::seconds grace) : _grace(grace)
{
}

void ActivePeerTable::Begin(const Peer& peer, const PeerState& state)
{
    std::lock_guard lock(_mutex);
    // operator[] creates the entry on the first registration; later ones overwrite peer and state
    // with the newest.
    Entry& entry = _entries[peer];
    entry.peer = peer;
    entry.state = state;
    ++entry.openRegistrations;
}

void ActivePeerTable::End(const Peer& peer)
{
    std::lock_guard lock(_mutex);
    auto found = _entries.find(peer);
    // An End with no open registration is ignored, so the count never goes below zero.
    if (found == _entries.end() || found->second.openRegistrations == 0)
        return;
    --found->second.openRegistrations;
    found->second.lastEnded = Clock::now();
}

std::vector<PeerWithState> ActivePeerTable::ListFor(const std::vector<std::string>& buddies,
                                                    Clock::time_point now)
{
    std::vector<PeerWithState> active;
    std::lock_guard lock(_mutex);
    for (auto entry = _entries.begin(); entry != _entries.end();) {
        const Entry& e = entry->second;
        // With a 30 s grace, an entry whose last registration ended 31 s before now is erased,
        // while one at 29 s is still listed.
        if (e.openRegistrations == 0 && now - e.lastEnded > _grace) {
            entry = _entries.erase(entry);
            continue;
        }
        // Each entry scans the whole buddy list, so the cost is entries times buddies.
        bool isBuddy = std::any_of(buddies.begin(), buddies.end(), [&](const std::string& buddy) {
            return sameScreenName(buddy, e.peer.screenName);
        });
        if (isBuddy) {
            PeerWithState item;
            item.peer = e.peer;
            item.peerState = e.state;
            active.push_back(item);
        }
        ++entry;
    }
    return active;
}
