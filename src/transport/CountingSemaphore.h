// A counting semaphore whose waits are bounded: one unit per queued item.
// Safe from any thread.
#pragma once

#include <condition_variable>
#include <mutex>

class CountingSemaphore {
public:
    // Takes a unit, waiting up to `ms` for one; false when none came.
    bool TimedWait(int ms);
    // Takes a unit only when one is there.
    bool TryWait();
    void Post(int count = 1);

private:
    bool TakeLocked();

    std::mutex _mutex;
    std::condition_variable _condition;
    int _count = 0;
};
