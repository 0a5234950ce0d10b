/*
 * Implements the pacer and its default clock. Pace measures the ticks since the last sleep, sleeps
 * long enough for that work to be percent of the total and then restarts the measurement. The
 * monotonic clock is one shared function-local static.
 */
#include "library/Pacer.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "foundation/TpnLog.h"

namespace {

class MonotonicClock : public PacerClock {
public:
    uint32_t TickMs() override
    {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Milliseconds are computed in 64 bits and then truncated, so the tick wraps every 2^32
        // ms, as PacerClock expects.
        return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                     static_cast<uint64_t>(now.tv_nsec) / 1000000u);
    }

    void SleepMs(uint32_t milliseconds) override
    {
        timespec length{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        // clock_nanosleep returns the error number and writes the remaining time back into length,
        // so a signal resumes only the unslept rest.
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &length, &length) == EINTR) {
        }
    }
};

} // namespace

PacerClock& MonotonicPacerClock()
{
    static MonotonicClock clock;
    return clock;
}

Pacer::Pacer(uint32_t percent, PacerClock& clock) : _clock(clock), _percent(percent), _lastTick(clock.TickMs())
{
    TPN_ASSERT(_percent > 0 && _percent <= 100);
    TPN_ASSERT(_timeSlice > 0);
}

void Pacer::SetPercent(uint32_t percent)
{
    _percent = percent;
    TPN_ASSERT(_percent > 0 && _percent <= 100);
}

void Pacer::Pace()
{
    // Unsigned arithmetic: the tick may wrap between two calls.
    const uint32_t elapsed = _clock.TickMs() - _lastTick;
    if (elapsed < _timeSlice || _percent == 0)
        return;
    // In 64 bits: a long stall (a suspended machine) must not wrap the product.
    const uint64_t sleep = static_cast<uint64_t>(elapsed) * 100 / _percent - elapsed;
    _clock.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(sleep, kMaxSleepMs)));
    // The tick is re-read after sleeping, so the sleep itself is never counted as work.
    _lastTick = _clock.TickMs();
}
