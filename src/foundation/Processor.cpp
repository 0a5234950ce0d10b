// Worker threads, the shutdown request and the child processors.
#include "foundation/Processor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "foundation/TpnLog.h"

namespace {

// What a new worker thread needs to know; the thread deletes it.
struct WorkerStart {
    Processor* processor;
    int threadIndex;
};

// Builds an absolute deadline on CLOCK_MONOTONIC, matching the condition's clock, and treats
// negative timeouts as zero. Example: 5 s 900000000 ns plus 250 ms carries to 6 s 150000000 ns.
timespec monotonicDeadline(std::chrono::milliseconds timeout)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto count = std::max<std::chrono::milliseconds::rep>(timeout.count(), 0);
    deadline.tv_sec += static_cast<time_t>(count / 1000);
    deadline.tv_nsec += static_cast<long>((count % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

Processor::Processor(int threadsCount)
    : _threadsCount(threadsCount)
    , _initialized(false)
    , _mustShutdown(false)
    , _wakeRequested(false)
    , _waited(false)
    , _waitResult(true)
    , _joinedThreads(0)
{
    TPN_ASSERT(_threadsCount > 0);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Timed waits must measure on the clock that monotonicDeadline reads; otherwise the absolute
    // deadline would mean another time.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&_shutdownCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

Processor::~Processor()
{
    pthread_cond_destroy(&_shutdownCondition);
}

bool Processor::Initialize()
{
    TPN_ASSERT(!_initialized);
    _initialized = true;
    return true;
}

bool Processor::Startup()
{
    // Initialize is virtual, so a subclass's preparation runs here unless it already ran.
    if (!_initialized && !Initialize())
        return false;
    ScopedMutexLock lock(_threadsMutex);
    if (!_threads.empty()) {
        TPN_ASSERT(_threads.empty());
        return false;
    }
    // If a creation fails partway, the threads already started stay in _threads, where
    // WaitForShutdown can join them.
    for (int index = 0; index < _threadsCount; ++index) {
        auto* start = new WorkerStart{this, index};
        pthread_t thread;
        const int rc = pthread_create(&thread, nullptr, &Processor::WorkerThreadMain, start);
        if (rc != 0) {
            TPN_ASSERT(rc == 0);
            delete start;
            return false;
        }
        _threads.push_back(thread);
    }
    return true;
}

void* Processor::WorkerThreadMain(void* startRecord)
{
    auto* start = static_cast<WorkerStart*>(startRecord);
    Processor* processor = start->processor;
    const int index = start->threadIndex;
    // The record is freed before Process runs; the worker keeps only copies of its fields.
    delete start;
    const bool succeeded = processor->Process(index);
    // The exit value is 1 or null; WaitForShutdown counts null as a failed worker.
    return reinterpret_cast<void*>(static_cast<intptr_t>(succeeded ? 1 : 0));
}

bool Processor::Process(int /*threadIndex*/)
{
    TPN_ASSERT(IsInitialized());
    WaitForShutdownRequest();
    return true;
}

void Processor::Shutdown()
{
    // This lock-free early return is repeated under _shutdownMutex below, because two callers can
    // both get past it.
    if (_mustShutdown)
        return;
    {
        ScopedMutexLock lock(_threadsMutex);
        // Children are reached under _threadsMutex, so none is removed meanwhile.
        for (auto child = _children.rbegin(); child != _children.rend(); ++child)
            (*child)->Shutdown();
    }
    ScopedMutexLock lock(_shutdownMutex);
    if (_mustShutdown)
        return;
    _mustShutdown = true;
    // Setting and broadcasting under the mutex means a waiter between its flag test and its sleep
    // cannot miss the request.
    pthread_cond_broadcast(&_shutdownCondition);
}

void Processor::WaitForShutdownRequest()
{
    ScopedMutexLock lock(_shutdownMutex);
    // The loop absorbs spurious wake-ups; a Wake alone does not end this wait.
    while (!_mustShutdown)
        pthread_cond_wait(&_shutdownCondition, _shutdownMutex.NativeHandle());
}

bool Processor::TimedWaitForShutdownRequest(int seconds)
{
    return WaitForShutdownRequestFor(std::chrono::seconds(seconds));
}

bool Processor::WaitForShutdownRequestFor(std::chrono::milliseconds timeout)
{
    const timespec deadline = monotonicDeadline(timeout);
    ScopedMutexLock lock(_shutdownMutex);
    // Spurious wake-ups go back to waiting for what is left of the timeout.
    while (!_mustShutdown && !_wakeRequested) {
        if (pthread_cond_timedwait(&_shutdownCondition, _shutdownMutex.NativeHandle(), &deadline) == ETIMEDOUT)
            break;
    }
    // The wake is taken even when the wait ended by timeout or shutdown, so one Wake ends at most
    // one wait.
    _wakeRequested = false;
    return _mustShutdown;
}

void Processor::Wake()
{
    ScopedMutexLock lock(_shutdownMutex);
    _wakeRequested = true;
    pthread_cond_broadcast(&_shutdownCondition);
}

bool Processor::TakeWake()
{
    ScopedMutexLock lock(_shutdownMutex);
    const bool woken = _wakeRequested;
    _wakeRequested = false;
    return woken;
}

bool Processor::WaitForShutdown()
{
    WaitForShutdownRequest();
    ScopedMutexLock waitLock(_waitMutex);
    // A second call returns the stored result without waiting again.
    if (_waited)
        return _waitResult;

    // The threads mutex is held while the children are waited for, so none
    // of them is removed and deleted meanwhile, but not while the workers
    // are joined: a worker may still call Shutdown, which takes it.
    ScopedMutexLock threadsLock(_threadsMutex);
    // A processor that never started workers stores false as its final result.
    if (_threads.empty()) {
        TPN_ASSERT(!_threads.empty());
        _waitResult = false;
        _waited = true;
        return false;
    }
    bool result = true;
    for (Processor* child : _children) {
        if (!child->WaitForShutdown())
            result = false;
    }
    // A copy lets the joins run after the threads mutex is given back.
    const std::vector<pthread_t> threads = _threads;
    threadsLock.Unlock();

    // Threads joined by an earlier call that stopped at a failed join are
    // not joined twice; their exit values are already in _waitResult.
    for (; _joinedThreads < threads.size(); ++_joinedThreads) {
        void* exitValue = nullptr;
        const int rc = pthread_join(threads[_joinedThreads], &exitValue);
        if (rc != 0) {
            TPN_ASSERT(rc == 0);
            // _waited stays false, so a later call resumes at _joinedThreads.
            return false;
        }
        // A worker whose Process returned false fails the whole result.
        if (exitValue == nullptr)
            _waitResult = false;
    }
    _waitResult = _waitResult && result;
    _waited = true;
    return _waitResult;
}

void Processor::AddChild(Processor* child)
{
    ScopedMutexLock lock(_threadsMutex);
    _children.push_back(child);
}

bool Processor::RemoveChild(Processor* child)
{
    ScopedMutexLock lock(_threadsMutex);
    // Only the first occurrence goes, so a child added twice stays once.
    const auto found = std::find(_children.begin(), _children.end(), child);
    if (found == _children.end())
        return false;
    _children.erase(found);
    return true;
}
