// Keeps the scans' share of the processor small: after every step of work
// the pacer sleeps in proportion to the time worked since its last sleep, so
// that the work takes about `percent` of the wall-clock time.
//
// Work shorter than the 50 ms time slice is not paced, and one sleep never
// exceeds 1000 ms, so a shutdown request waits at most about a second for
// a sleeping scan.
#pragma once

#include <cstdint>

// The millisecond clock the pacer reads and sleeps on; tests move it by hand.
class PacerClock {
public:
    virtual ~PacerClock() = default;
    // Milliseconds from an arbitrary start; wraps around like any 32-bit tick.
    virtual uint32_t TickMs() = 0;
    virtual void SleepMs(uint32_t milliseconds) = 0;
};

// The monotonic clock: changes of the wall clock neither stretch nor skip a sleep.
PacerClock& MonotonicPacerClock();

class Pacer {
public:
    static constexpr uint32_t kTimeSliceMs = 50;
    static constexpr uint32_t kMaxSleepMs = 1000;

    // percent: 1 to 100.
    explicit Pacer(uint32_t percent, PacerClock& clock = MonotonicPacerClock());
    void SetPercent(uint32_t percent);
    // Sleeps when the work since the last sleep reached the time slice.
    void Pace();

private:
    PacerClock& _clock;
    uint32_t _percent;
    uint32_t _timeSlice = kTimeSliceMs;
    uint32_t _lastTick;
};
