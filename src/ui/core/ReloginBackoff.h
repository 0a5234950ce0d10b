// When the desktop program logs in again after losing its connection: the
// first loss waits 15 s, every further loss within the hour 15 s longer (at
// most 5 minutes), and reports that come while a wait runs are ignored.
//
// Reads the monotonic clock only: a wall clock set back must not make every
// later loss look like one inside the wait.
#pragma once

#include <cstdint>
#include <optional>

// The clock interface only; the program passes the account manager's steady clock.
#include "xmpp/TickClock.h"

class ReloginBackoff {
public:
    static constexpr uint32_t kFirstIntervalSeconds = 15;
    static constexpr uint32_t kStepSeconds = 15;
    static constexpr uint32_t kLongestIntervalSeconds = 300;
    // Losses further apart than this start again from the first interval.
    static constexpr uint64_t kQuietSeconds = 3600;

    explicit ReloginBackoff(const TickClock& clock) : _clock(clock) {}

    // A connection-status report: nothing when it falls inside the current
    // wait, else the seconds to wait before the next automatic login.
    std::optional<uint32_t> OnConnectionStatus();
    // A login started by hand: the next loss is a first one again.
    void Reset();

    uint32_t IntervalSeconds() const { return _intervalSeconds; }

private:
    const TickClock& _clock;
    std::optional<uint64_t> _lastAcceptedMs;
    uint32_t _intervalSeconds = kFirstIntervalSeconds;
};
