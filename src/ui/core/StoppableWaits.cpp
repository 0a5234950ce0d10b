/*
 * Builds every wait on one mutex and one condition variable. Stop and Notify change state under
 * the mutex and wake all waiters, which then recheck their condition under it.
 */
#include "ui/core/StoppableWaits.h"

#include <chrono>

// Uses the steady clock, so changes to the wall clock do not move the schedule.
uint64_t StoppableWaits::NowMs() const {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool StoppableWaits::SleepFor(uint64_t ms) {
    std::unique_lock lock(_mutex);
    // wait_for with a predicate returns the predicate's value, which is true on Stop, so SleepFor
    // returns true only when the full time has passed.
    return !_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stopped; });
}

bool StoppableWaits::WaitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [&] { return _stopped || done(); });
    return !_stopped;
}

void StoppableWaits::Notify(const std::function<void()>& change) {
    std::lock_guard lock(_mutex);
    change();
    _changed.notify_all();
}

void StoppableWaits::Stop() {
    std::lock_guard lock(_mutex);
    _stopped = true;
    _changed.notify_all();
}

bool StoppableWaits::Stopped() const {
    std::lock_guard lock(_mutex);
    return _stopped;
}
