// The mutex every subsystem embeds in its objects, and the guard that holds
// it for a scope.
//
// A Mutex is a plain POSIX mutex with default attributes (not recursive): it
// lives and dies with its owner. ScopedMutexLock takes it in its constructor
// and gives it back when the scope ends, so an early return never leaves the
// mutex locked.
#pragma once

#include <pthread.h>

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when the mutex was free and is now held by the caller.
    bool TryLock();

    // For condition variables that wait on this mutex.
    pthread_mutex_t* NativeHandle() { return &_mutex; }

private:
    pthread_mutex_t _mutex;
};

class ScopedMutexLock {
public:
    explicit ScopedMutexLock(Mutex& mutex);
    ~ScopedMutexLock();
    ScopedMutexLock(const ScopedMutexLock&) = delete;
    ScopedMutexLock& operator=(const ScopedMutexLock&) = delete;

    // Gives the mutex back before the end of the scope; the destructor then
    // leaves it alone.
    void Unlock();

private:
    bool _locked;
    Mutex* _mutex;
};
