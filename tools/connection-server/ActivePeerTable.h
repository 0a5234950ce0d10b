// The serving peers the server can pair with, as the list requests see them.
//
// A serving peer is active while at least one of its ACCEPT registrations is
// open, and for a grace period after the last one ended: between two
// registrations a peer pauses (5 seconds after a pass, longer when it had
// to reconnect), and browsing peers must not see it drop out meanwhile.
// Safe to use from any thread.
#pragma once

#include "messages/XmlMessages.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ActivePeerTable {
public:
    using Clock = std::chrono::steady_clock;

    explicit ActivePeerTable(std::chrono::seconds grace);

    // A registration of `peer` opened, advertising `state`.
    void Begin(const Peer& peer, const PeerState& state);
    // One registration of `peer` ended (paired, withdrawn or its connection lost).
    void End(const Peer& peer);

    // The active peers whose screen name is one of `buddies` (letter case
    // ignored), at time `now`; forgets peers whose grace has run out.
    std::vector<PeerWithState> ListFor(const std::vector<std::string>& buddies, Clock::time_point now);

private:
    struct Entry {
        Peer peer; // as the peer spells itself in its latest registration
        PeerState state;
        int openRegistrations = 0;
        Clock::time_point lastEnded;
    };

    std::chrono::seconds _grace;
    std::mutex _mutex;
    std::map<Peer, Entry> _entries;
};

// Screen names compared as peers compare them: ASCII letter case ignored.
bool sameScreenName(const std::string& a, const std::string& b);
