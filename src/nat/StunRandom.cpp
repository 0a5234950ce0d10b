/*
 * Hands out 15-bit draws from one lazily seeded generator, with a static mutex so concurrent
 * callers never interleave its state.
 */
#include "nat/StunRandom.h"

#include <mutex>
#include <random>

int stunRandomDraw()
{
    static std::mutex mutex;
    static std::minstd_rand generator{std::random_device{}()};
    static std::uniform_int_distribution<int> distribution(0, kStunRandomMax);
    std::lock_guard<std::mutex> lock(mutex);
    return distribution(generator);
}
