// How a periodic loop spaces its rounds: a monotonic clock, so that a round
// is measured from its start whatever the wall clock does, and a wait that
// the processor's shutdown request or a wake (Processor::Wake) cuts short.
// Behind an interface so that tests can see the waits asked for without
// spending them.
#pragma once

#include <chrono>
#include <cstdint>

class Processor;

class LoopPacer {
public:
    virtual ~LoopPacer() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual int64_t NowMs() = 0;
    // Waits `duration`, or until `processor` is asked to shut down or woken;
    // returns whether it was asked to shut down.
    virtual bool Wait(Processor& processor, std::chrono::milliseconds duration) = 0;
};

class SteadyLoopPacer : public LoopPacer {
public:
    int64_t NowMs() override;
    bool Wait(Processor& processor, std::chrono::milliseconds duration) override;
    // One instance for every loop that is given no pacer of its own; it
    // holds no state.
    static LoopPacer& Instance();
};
