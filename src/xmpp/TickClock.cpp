/*
 * Reads the steady clock, which never goes back, as whole milliseconds.
 */
#include "xmpp/TickClock.h"

#include <chrono>

uint64_t SteadyTickClock::NowMs() const
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
