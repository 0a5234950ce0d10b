#include "foundation/TpnRandom.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <random>

#include "foundation/TpnLog.h"

namespace {

unsigned int systemSeed()
{
    try {
        std::random_device source;
        return source();
    } catch (const std::exception& error) {
        // No random source at all: the process id keeps two processes started
        // in the same tick apart, which a clock alone would not.
        TPN_LOG(TPN_WARNING, "No random source (%s): seeding from the process id and the clock", error.what());
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        return static_cast<unsigned int>(ticks) ^ (static_cast<unsigned int>(::getpid()) * 2654435761u);
    }
}

} // namespace

void tpnSeedRandom()
{
    static std::once_flag seeded;
    std::call_once(seeded, [] { std::srand(systemSeed()); });
}

int tpnRand()
{
    tpnSeedRandom();
    return std::rand();
}
