// Waits of a worker thread that its owner can cut short: the owner calls
// Stop, and every wait in progress or to come returns false at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// A worker's clock and its waits, which all end at Stop.
class StoppableWaits {
public:
    virtual ~StoppableWaits() = default;
    virtual uint64_t NowMs() const;
    // Waits ms milliseconds; false as soon as Stop was called.
    virtual bool SleepFor(uint64_t ms);
    // Waits until done() holds (checked whenever Notify is called); false at Stop.
    bool WaitUntil(const std::function<bool()>& done);
    // Runs change under the waits' lock and wakes WaitUntil, so the waiter
    // never goes on (and away) before the notifier is done with the waits.
    void Notify(const std::function<void()>& change);
    void Stop();
    bool Stopped() const;

protected:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopped = false;
};
