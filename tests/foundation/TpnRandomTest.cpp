#include "foundation/TpnRandom.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(TpnRandom, TheGeneratorIsSeededOnlyOnce)
{
    // Seeding again would throw away the sequence the process is drawing from.
    tpnSeedRandom();
    std::srand(5);
    const int expected = std::rand();
    std::srand(5);
    tpnSeedRandom();
    EXPECT_EQ(expected, tpnRand());
}
