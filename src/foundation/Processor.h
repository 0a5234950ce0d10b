// The base of every long-lived activity: a fixed set of worker threads, a
// shutdown request they all wait on, and child processors that are stopped
// and collected together with their parent.
//
// Life cycle: construct, Startup (initialises if needed and starts the
// workers), Shutdown from any thread (also a worker), WaitForShutdown from a
// thread that is not one of the processor's workers, destroy. Shutdown reaches
// the children from the last added to the first; WaitForShutdown collects
// them from the first to the last, before the processor's own workers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include <pthread.h>

#include "foundation/Mutex.h"

class Processor {
public:
    explicit Processor(int threadsCount);
    // Neither stops nor joins the workers: WaitForShutdown must have run.
    virtual ~Processor();
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

    // Prepares the processor's resources; overrides call this one. A false
    // result stops Startup.
    virtual bool Initialize();
    // Initialises when not done yet, then starts the worker threads in index
    // order. False when initialisation or a thread creation failed, or when
    // the workers were already started.
    bool Startup();
    // Requests shutdown of the children (last added first) and of this
    // processor, and wakes every waiter. Later calls do nothing.
    virtual void Shutdown();
    // Blocks until shutdown was requested, then waits for the children and
    // joins the workers. True when every child and every worker succeeded;
    // later calls return the first result without waiting again.
    virtual bool WaitForShutdown();
    // The body of worker `threadIndex`; the default waits for the shutdown
    // request. A worker ends with exit value 1 when this returns true.
    virtual bool Process(int threadIndex);

    void WaitForShutdownRequest();
    // Waits up to `seconds` for the shutdown request; returns whether it was
    // made. The periodic loops wait with it between two rounds.
    bool TimedWaitForShutdownRequest(int seconds);
    // The one timed wait on the shutdown request: up to `timeout` measured on
    // the monotonic clock, so a change of the wall clock neither stalls nor
    // cuts short a periodic loop. A pending Wake ends it too (and is taken).
    // Returns whether shutdown was requested.
    bool WaitForShutdownRequestFor(std::chrono::milliseconds timeout);
    // Ends the current or the next timed wait at once, one wait only: how a
    // periodic loop is told that its next round is due now. Meant for a
    // processor with one worker.
    void Wake();
    // Whether a Wake is pending; takes it.
    bool TakeWake();

    // The parent does not own its children.
    void AddChild(Processor* child);
    // Removes the first occurrence; false when it was not a child.
    bool RemoveChild(Processor* child);

    bool IsInitialized() const { return _initialized.load(); }
    bool MustShutdown() const { return _mustShutdown.load(); }

private:
    static void* WorkerThreadMain(void* startRecord);

    int _threadsCount;
    std::atomic<bool> _initialized;
    // Written under _shutdownMutex (so no waiter misses the broadcast), read
    // anywhere; once set it is never cleared.
    std::atomic<bool> _mustShutdown;
    // Guarded by _shutdownMutex.
    bool _wakeRequested;
    // Guarded by _waitMutex, which also keeps two WaitForShutdown calls apart
    // without blocking Shutdown while the workers are joined.
    bool _waited;
    bool _waitResult;
    size_t _joinedThreads;
    Mutex _waitMutex;
    pthread_cond_t _shutdownCondition;
    Mutex _shutdownMutex;
    // Guards _threads and _children.
    Mutex _threadsMutex;
    std::vector<pthread_t> _threads;
    std::vector<Processor*> _children;
};
