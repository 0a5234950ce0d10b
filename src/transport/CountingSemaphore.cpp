/*
 * Guards a count with a mutex and wakes waiters through a condition variable. A take that leaves
 * units behind wakes one more waiter, so a Post of several units reaches several waiting threads
 * in turn.
 */
#include "transport/CountingSemaphore.h"

#include <chrono>

#include "foundation/TpnLog.h"

bool CountingSemaphore::TimedWait(int ms) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (_count == 0)
        _condition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _count > 0; });
    return TakeLocked();
}

bool CountingSemaphore::TryWait() {
    std::lock_guard<std::mutex> lock(_mutex);
    return TakeLocked();
}

void CountingSemaphore::Post(int count) {
    TPN_ASSERT(count >= 0);
    if (count <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _count += count;
    }
    _condition.notify_one();
}

bool CountingSemaphore::TakeLocked() {
    if (_count == 0)
        return false;
    TPN_ASSERT(_count > 0);
    --_count;
    if (_count > 0)
        _condition.notify_one();
    return true;
}
