// The monotonic millisecond clock the account manager's time limits read,
// behind an interface so that tests can move time on by hand.
#pragma once

#include <cstdint>

class TickClock {
public:
    virtual ~TickClock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual uint64_t NowMs() const = 0;
};

class SteadyTickClock : public TickClock {
public:
    uint64_t NowMs() const override;
};
