// A lock whose waits may be bounded, built on a mutex and a condition
// variable: the thread sanitizer follows those, while the timed mutex's
// clock-based lock escapes it and makes every later unlock look wrong.
// Usable with std::unique_lock (with a wait) and std::lock_guard.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class BoundedWaitLock {
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(_mutex);
        _free.wait(guard, [this] { return !_held; });
        _held = true;
    }
    bool try_lock_for(std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> guard(_mutex);
        if (!_free.wait_for(guard, wait, [this] { return !_held; }))
            return false;
        _held = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _held = false;
        }
        _free.notify_one();
    }

private:
    std::mutex _mutex;
    std::condition_variable _free;
    bool _held = false;
};
