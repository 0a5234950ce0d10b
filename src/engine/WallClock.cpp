/*
 * Reads the system time in whole seconds and hands out one shared, stateless clock.
 */
#include "engine/WallClock.h"

#include <ctime>

int64_t SystemWallClock::Now() const
{
    return static_cast<int64_t>(std::time(nullptr));
}

const WallClock& SystemWallClock::Instance()
{
    static const SystemWallClock clock;
    return clock;
}
