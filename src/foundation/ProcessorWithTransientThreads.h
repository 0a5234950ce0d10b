// A processor that also runs short-lived threads, one per task (one per
// connected buddy on the serving side, one per rendezvous on the browsing
// side).
//
// A transient thread stays listed from its creation until it detaches itself
// at its end. A finishing thread never blocks on the list's mutex, because
// WaitForShutdown holds that mutex while it joins the threads still listed;
// once shutdown was requested a finishing thread leaves itself to be joined.
#pragma once

#include <list>

#include <pthread.h>

#include "foundation/Mutex.h"
#include "foundation/Processor.h"

class ProcessorWithTransientThreads : public Processor {
public:
    // The base of one task's argument; subclasses carry the task's data.
    // Whoever holds one owns it and deletes it.
    class ThreadArg {
    public:
        virtual ~ThreadArg() = default;
    };

    explicit ProcessorWithTransientThreads(int threadsCount);
    ~ProcessorWithTransientThreads() override;

    // Takes ownership of `arg` and runs RunTransientTask with it on a new
    // thread. False (and `arg` deleted) before initialisation, after the
    // shutdown request or when the thread cannot be created.
    bool StartTransientThread(ThreadArg* arg);
    // Waits for the shutdown request, joins every transient thread still
    // listed, then does the work of Processor::WaitForShutdown.
    bool WaitForShutdown() override;
    // The task body, on the transient thread; it owns `arg` and deletes it.
    virtual bool RunTransientTask(ThreadArg* arg);

private:
    struct TransientStart;
    static void* TransientThreadMain(void* startRecord);
    void RemoveFinishedTransientThread(pthread_t self);

    Mutex _transientMutex;
    std::list<pthread_t> _transientThreads;
};
