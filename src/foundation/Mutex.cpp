// POSIX mutex owned by an object, and its scoped guard.
#include "foundation/Mutex.h"

Mutex::Mutex()
{
    // Default attributes give a non-recursive mutex, so the owner must not lock it again.
    pthread_mutex_init(&_mutex, nullptr);
}

Mutex::~Mutex()
{
    pthread_mutex_destroy(&_mutex);
}

void Mutex::Lock()
{
    pthread_mutex_lock(&_mutex);
}

void Mutex::Unlock()
{
    pthread_mutex_unlock(&_mutex);
}

bool Mutex::TryLock()
{
    return pthread_mutex_trylock(&_mutex) == 0;
}

ScopedMutexLock::ScopedMutexLock(Mutex& mutex)
    : _locked(false)
    , _mutex(&mutex)
{
    _mutex->Lock();
    // The flag is set only after Lock returns, so the guard gives back only a mutex it took.
    _locked = true;
}

ScopedMutexLock::~ScopedMutexLock()
{
    Unlock();
}

void ScopedMutexLock::Unlock()
{
    // After an early Unlock, the destructor's call finds _locked false and does nothing.
    if (!_locked)
        return;
    _mutex->Unlock();
    _locked = false;
}
