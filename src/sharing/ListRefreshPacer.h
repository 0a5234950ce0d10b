// How the list refresh spaces its passes: a monotonic clock, so that a pass
// is measured from its start whatever the wall clock does, and a wait that
// the shutdown request cuts short. Behind an interface so that tests can see
// the waits asked for without spending them.
#pragma once

#include <chrono>
#include <cstdint>

class Processor;

class ListRefreshPacer {
public:
    virtual ~ListRefreshPacer() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual int64_t NowMs() = 0;
    // Waits `duration` or until `processor` is asked to shut down; returns
    // whether it was.
    virtual bool Wait(Processor& processor, std::chrono::milliseconds duration) = 0;
};

class SteadyListRefreshPacer : public ListRefreshPacer {
public:
    int64_t NowMs() override;
    bool Wait(Processor& processor, std::chrono::milliseconds duration) override;
    // One instance for every manager that is given no pacer of its own; it
    // holds no state.
    static ListRefreshPacer& Instance();
};
