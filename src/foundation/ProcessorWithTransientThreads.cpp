// Short-lived task threads of a processor.
#include "foundation/ProcessorWithTransientThreads.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

#include "foundation/TpnLog.h"

namespace {

// How long a finishing transient thread sleeps before it tries the list's
// mutex again.
constexpr auto kRemoveRetryInterval = std::chrono::milliseconds(50);

} // namespace

// What a new transient thread needs; the thread deletes it.
struct ProcessorWithTransientThreads::TransientStart {
    ProcessorWithTransientThreads* processor;
    ThreadArg* arg;
};

ProcessorWithTransientThreads::ProcessorWithTransientThreads(int threadsCount)
    : Processor(threadsCount)
{
}

ProcessorWithTransientThreads::~ProcessorWithTransientThreads() = default;

// Owns arg from here: every failure path deletes it; on success the new thread passes it to
// RunTransientTask.
bool ProcessorWithTransientThreads::StartTransientThread(ThreadArg* arg)
{
    if (!IsInitialized()) {
        delete arg;
        return false;
    }
    ScopedMutexLock lock(_transientMutex);
    // Tested under _transientMutex, which WaitForShutdown holds while joining, so every thread
    // pushed below is in the list that the join walks.
    if (MustShutdown()) {
        delete arg;
        return false;
    }
    auto* start = new TransientStart{this, arg};
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, &ProcessorWithTransientThreads::TransientThreadMain, start);
    if (rc != 0) {
        TPN_ASSERT(rc == 0);
        delete arg;
        delete start;
        return false;
    }
    _transientThreads.push_back(thread);
    return true;
}

void* ProcessorWithTransientThreads::TransientThreadMain(void* startRecord)
{
    // The unique_ptr frees the start record on every way out of this function.
    std::unique_ptr<TransientStart> internalThreadArg(static_cast<TransientStart*>(startRecord));
    TPN_ASSERT(internalThreadArg.get());
    if (!internalThreadArg)
        return nullptr;
    ProcessorWithTransientThreads* processor = internalThreadArg->processor;
    // arg is taken out so that freeing the record leaves it alone; RunTransientTask owns it now.
    ThreadArg* arg = std::exchange(internalThreadArg->arg, nullptr);
    const bool succeeded = processor->RunTransientTask(arg);
    // Finished threads take themselves off the list, so a long-lived processor does not gather
    // unjoined threads.
    processor->RemoveFinishedTransientThread(pthread_self());
    return reinterpret_cast<void*>(static_cast<intptr_t>(succeeded ? 1 : 0));
}

void ProcessorWithTransientThreads::RemoveFinishedTransientThread(pthread_t self)
{
    // Never block here: WaitForShutdown holds the mutex while it joins, and
    // would wait for this thread forever.
    while (!_transientMutex.TryLock()) {
        if (MustShutdown())
            return; // left listed: WaitForShutdown joins it
        std::this_thread::sleep_for(kRemoveRetryInterval);
    }
    const auto found = std::find_if(_transientThreads.begin(), _transientThreads.end(),
                                    [self](pthread_t thread) { return pthread_equal(thread, self) != 0; });
    if (found != _transientThreads.end()) {
        // Only a thread still listed is detached; one that WaitForShutdown already took off the
        // list is joined instead and must not also be detached.
        pthread_detach(self);
        _transientThreads.erase(found);
    }
    _transientMutex.Unlock();
}

bool ProcessorWithTransientThreads::RunTransientTask(ThreadArg* arg)
{
    // Subclasses are expected to override this; the default still frees arg and reports success.
    TPN_ASSERT(false);
    delete arg;
    return true;
}

bool ProcessorWithTransientThreads::WaitForShutdown()
{
    // Transient threads are joined first, then the base collects the children and joins the
    // workers.
    WaitForShutdownRequest();
    {
        ScopedMutexLock lock(_transientMutex);
        for (pthread_t thread : _transientThreads) {
            const int rc = pthread_join(thread, nullptr);
            TPN_ASSERT(rc == 0);
        }
        // The emptied list keeps a second call from joining the same threads again.
        _transientThreads.clear();
    }
    return Processor::WaitForShutdown();
}
