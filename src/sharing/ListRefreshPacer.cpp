/*
 * Implements the real pacer: milliseconds from std::chrono::steady_clock, waits handed to the
 * processor's shutdown-aware wait, and one shared stateless instance.
 */
#include "sharing/ListRefreshPacer.h"

#include "foundation/Processor.h"

int64_t SteadyListRefreshPacer::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SteadyListRefreshPacer::Wait(Processor& processor, std::chrono::milliseconds duration)
{
    return processor.WaitForShutdownRequestFor(duration);
}

ListRefreshPacer& SteadyListRefreshPacer::Instance()
{
    static SteadyListRefreshPacer pacer;
    return pacer;
}
