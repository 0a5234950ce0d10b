/*
 * Drives FailureReportLimiter with explicit time points to show that each cause code is reported
 * at most once a minute, the minute counted from that cause's last report.
 */
#include <gtest/gtest.h>

#include "persistence/FailureReportLimiter.h"

TEST(FailureReportLimiter, EachCauseAtMostOnceAnInterval)
{
    using namespace std::chrono_literals;
    FailureReportLimiter limiter;
    // Time points are passed in, so the test needs no real clock or waiting.
    const FailureReportLimiter::Clock::time_point start{};
    EXPECT_TRUE(limiter.ShouldReport(13, start));
    EXPECT_FALSE(limiter.ShouldReport(13, start + 59s));
    EXPECT_TRUE(limiter.ShouldReport(5, start + 59s)) << "another cause has its own minute";
    EXPECT_TRUE(limiter.ShouldReport(13, start + 60s));
    // The minute runs from the last report, not from the last failure.
    EXPECT_FALSE(limiter.ShouldReport(13, start + 119s));
    EXPECT_TRUE(limiter.ShouldReport(13, start + 120s));
    EXPECT_TRUE(limiter.ShouldReport(5, start + 120s));
}
