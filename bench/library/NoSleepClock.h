// The pacer's clock for the library benchmarks: the pacer keeps its
// arithmetic, but its sleeps take no time.
#pragma once

#include "library/Pacer.h"

class NoSleepClock : public PacerClock {
public:
    uint32_t TickMs() override { return MonotonicPacerClock().TickMs(); }
    void SleepMs(uint32_t) override {}
};
