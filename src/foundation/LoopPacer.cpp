/*
 * Uses steady_clock milliseconds for time and the processor's monotonic timed wait for pauses,
 * through one stateless shared instance.
 */
#include "foundation/LoopPacer.h"

#include "foundation/Processor.h"

int64_t SteadyLoopPacer::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SteadyLoopPacer::Wait(Processor& processor, std::chrono::milliseconds duration)
{
    return processor.WaitForShutdownRequestFor(duration);
}

LoopPacer& SteadyLoopPacer::Instance()
{
    static SteadyLoopPacer pacer;
    return pacer;
}
