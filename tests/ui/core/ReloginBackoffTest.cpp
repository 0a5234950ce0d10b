#include <gtest/gtest.h>

#include "ui/core/ReloginBackoff.h"

namespace {

class ManualClock : public TickClock {
public:
    uint64_t NowMs() const override { return now; }
    void AdvanceSeconds(uint64_t seconds) { now += seconds * 1000; }
    uint64_t now = 5000;
};

TEST(ReloginBackoff, EachLossWithinTheHourWaitsLongerUpToFiveMinutes) {
    ManualClock clock;
    ReloginBackoff backoff(clock);
    std::vector<uint32_t> waits;
    for (int loss = 0; loss < 22; ++loss) {
        std::optional<uint32_t> wait = backoff.OnConnectionStatus();
        ASSERT_TRUE(wait) << loss;
        waits.push_back(*wait);
        // A report while the wait runs changes nothing.
        clock.AdvanceSeconds(*wait - 1);
        EXPECT_FALSE(backoff.OnConnectionStatus());
        EXPECT_EQ(backoff.IntervalSeconds(), *wait);
        clock.AdvanceSeconds(1);
    }
    EXPECT_EQ(waits[0], 15u);
    EXPECT_EQ(waits[1], 30u);
    EXPECT_EQ(waits[18], 285u);
    EXPECT_EQ(waits[19], 300u);
    EXPECT_EQ(waits[21], 300u);

    // After an hour of quiet the next loss is a first one again.
    clock.AdvanceSeconds(3601);
    EXPECT_EQ(backoff.OnConnectionStatus(), 15u);
    // Exactly an hour later still counts as within the hour.
    clock.AdvanceSeconds(3600);
    EXPECT_EQ(backoff.OnConnectionStatus(), 30u);
}

TEST(ReloginBackoff, NothingAcceptedYetIsAStateNotAnEarlyTime) {
    ManualClock clock;
    clock.now = 0; // a clock that starts at zero: the first report is still accepted
    ReloginBackoff backoff(clock);
    EXPECT_EQ(backoff.OnConnectionStatus(), 15u);
    clock.AdvanceSeconds(15);
    EXPECT_EQ(backoff.OnConnectionStatus(), 30u);

    // A login by hand starts over, also within the wait.
    backoff.Reset();
    EXPECT_EQ(backoff.OnConnectionStatus(), 15u);

    // A day later (whatever the wall clock did meanwhile) the loss is accepted.
    clock.AdvanceSeconds(24 * 3600);
    EXPECT_EQ(backoff.OnConnectionStatus(), 15u);
}

} // namespace
