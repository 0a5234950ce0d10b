// The demo program under datagram loss: in a private network namespace where
// 10 % of the UDP datagrams are dropped, the song played over UDP must still
// arrive intact (root only; skipped elsewhere).
#include "support/CommandOutput.h"
#include "support/LossyNamespace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DemoNetworkLossTest, BothRoundsStillPlayTheSongIntactAtTenPercentLoss)
{
    tpn_test::LossyNamespace lab;
    std::string reason;
    if (!lab.Enter(&reason))
        GTEST_SKIP() << "no private network namespace here: " << reason;
    ASSERT_TRUE(lab.SetLoss(100));
    tpn_test::CommandOutput output;
    ASSERT_TRUE(tpn_test::RunCommand(std::string("timeout -s KILL 240 ") + DEMO_NETWORK_PROGRAM + " 2>&1", output));
    EXPECT_EQ(0, output.exitCode) << output.text;
    EXPECT_NE(std::string::npos, output.text.find("transport between bob and alice: UDP direct")) << output.text;
    EXPECT_EQ(std::string::npos, output.text.find("FAILED")) << output.text;
}

} // namespace
