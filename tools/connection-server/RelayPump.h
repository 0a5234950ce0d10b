// Copies bytes both ways between two TCP sockets until either side closes or
// fails, then closes both: a peer whose buddy vanished behind the relay
// only learns it from the relay closing its leg.
#pragma once

#include <atomic>
#include <cstdint>

struct RelayCounts {
    uint64_t firstToSecond = 0;
    uint64_t secondToFirst = 0;
};

// Takes both sockets over. Returns when one leg ended or `stop` was set (checked
// at least every 200 ms).
RelayCounts runRelay(int first, int second, const std::atomic<bool>& stop);

// TCP keep-alive with short timers, so a leg whose peer vanished is noticed
// within about a minute and a half.
void enableKeepAlive(int socket);
