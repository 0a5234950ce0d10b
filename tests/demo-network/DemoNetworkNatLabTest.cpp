// The demo in the NAT lab (tools/natlab/natlab.sh RECIPE --peer RECIPE): the
// two peer programs behind routers of their own test their NAT against the
// lab's STUN server, meet through the connection server on the lab's public
// network, and the song played through Bob's share must arrive intact, then
// come from his cache (root, nft, conntrack and turnserver; skipped
// elsewhere).
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Pairing {
    const char* alice; // recipe of the first host's router
    const char* bob;   // recipe of the second host's router
    const char* transport; // as the demo names it
};

void PrintTo(const Pairing& pairing, std::ostream* out)
{
    *out << pairing.alice << " with " << pairing.bob;
}

class DemoNetworkNatLab : public testing::TestWithParam<Pairing> {};

TEST_P(DemoNetworkNatLab, SongArrivesIntactThenFromTheCache)
{
    const Pairing& pairing = GetParam();
    tpn_test::CommandOutput run;
    ASSERT_TRUE(tpn_test::RunCommand(std::string("'" NATLAB_SCRIPT "' ") + pairing.alice + " --peer " + pairing.bob +
                                         " '" DEMO_NETWORK_PROGRAM "' --lab 2>&1",
                                     run));
    if (run.exitCode == tpn_test::kLabUnavailable)
        GTEST_SKIP() << "NAT lab not available here: " << run.text;
    EXPECT_EQ(0, run.exitCode) << run.text;
    EXPECT_NE(std::string::npos, run.text.find(std::string("transport between bob and alice: ") + pairing.transport))
        << run.text;
    EXPECT_NE(std::string::npos, run.text.find("identical to alice's file")) << run.text;
    EXPECT_NE(std::string::npos, run.text.find("(ALL IN CACHE)")) << run.text;
    EXPECT_EQ(std::string::npos, run.text.find("FAILED")) << run.text;
}

INSTANTIATE_TEST_SUITE_P(Pairings, DemoNetworkNatLab,
                         testing::Values(Pairing{"port-restricted", "port-restricted", "UDP direct"},
                                         Pairing{"random", "port-restricted", "TCP relay"}),
                         [](const testing::TestParamInfo<Pairing>& info) {
                             std::string name = std::string(info.param.alice) + "_with_" + info.param.bob;
                             for (char& c : name)
                                 c = c == '-' ? '_' : c;
                             return name;
                         });

} // namespace
