/*
 * Tests Mutex and ScopedMutexLock. Lock state is probed with TryLock from a fresh thread, and four
 * threads increment a shared counter under the scoped lock.
 */
#include "foundation/Mutex.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

bool freeForAnotherThread(Mutex& mutex)
{
    bool acquired = false;
    std::thread other([&] {
        acquired = mutex.TryLock();
        // Releasing a successful probe leaves the mutex as the caller had it.
        if (acquired)
            mutex.Unlock();
    });
    other.join();
    return acquired;
}

} // namespace

TEST(Mutex, ScopedLockHoldsUntilScopeEndOrEarlyUnlock)
{
    Mutex mutex;
    {
        ScopedMutexLock lock(mutex);
        EXPECT_FALSE(freeForAnotherThread(mutex));
    }
    EXPECT_TRUE(freeForAnotherThread(mutex));
    {
        ScopedMutexLock lock(mutex);
        lock.Unlock();
        EXPECT_TRUE(freeForAnotherThread(mutex));
        lock.Unlock(); // a second early unlock does nothing
        // The destructor must not unlock a mutex someone else holds now.
        mutex.Lock();
    }
    EXPECT_FALSE(freeForAnotherThread(mutex));
    mutex.Unlock();
}

TEST(Mutex, CountsStayExactUnderContention)
{
    Mutex mutex;
    long counter = 0;
    std::thread workers[4];
    for (auto& worker : workers) {
        worker = std::thread([&] {
            for (int i = 0; i < 10000; ++i) {
                ScopedMutexLock lock(mutex);
                // counter is a plain long, so only the lock keeps the 4 × 10000 increments from
                // being lost.
                ++counter;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(counter, 40000);
}
