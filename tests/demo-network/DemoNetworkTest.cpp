// The demo program end to end: it must bring up its server and both peers,
// get the buffers across over UDP direct and over the relay, tidy up and say
// so; and a peer started with a bad command line or unable to set itself up
// must refuse clearly.
#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>


#include <string>

namespace {

// The demo ends by itself within about 30 s; `timeout` stops it if it hangs.
constexpr const char* kLimit = "timeout -s KILL 60 ";

size_t occurrences(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

TEST(DemoNetworkTest, BothRoundsTradeIntactBuffersAndTheDemoExitsZero)
{
    tpn_test::CommandOutput output;
    ASSERT_TRUE(tpn_test::RunCommand(std::string(kLimit) + DEMO_NETWORK_PROGRAM + " 2>&1", output));
    EXPECT_EQ(0, output.exitCode) << output.text;
    EXPECT_EQ(2u, occurrences(output.text, "transport: UDP direct")) << output.text;
    EXPECT_EQ(2u, occurrences(output.text, "transport: TCP relay")) << output.text;
    EXPECT_EQ(4u, occurrences(output.text, "checked intact")) << output.text;
    EXPECT_EQ(2u, occurrences(output.text, "connection server stopped")) << output.text;
    EXPECT_EQ(std::string::npos, output.text.find("FAILED")) << output.text;
    EXPECT_NE(std::string::npos, output.text.find("temporary folder removed")) << output.text;
}

TEST(DemoNetworkTest, PeerWithABadCommandLineIsRefusedWithTheUsage)
{
    const char* const cases[] = {
        "--peer carol --ca ca.pem --tcp-port 1 --udp-port 2",
        "--peer alice --ca ca.pem --tcp-port 0 --udp-port 2",
        "--peer alice --ca ca.pem --tcp-port 70000 --udp-port 2",
        "--peer alice --ca ca.pem --tcp-port 1",
        "--peer bob --tcp-port 1 --udp-port 2 --udp-port 3",
    };
    for (const char* arguments : cases) {
        tpn_test::CommandOutput output;
        ASSERT_TRUE(tpn_test::RunCommand(std::string(kLimit) + DEMO_NETWORK_PROGRAM + " " + arguments + " 2>&1",
                                         output));
        EXPECT_EQ(2, output.exitCode) << arguments;
        EXPECT_NE(std::string::npos, output.text.find("usage: demo-network")) << arguments;
    }
}

TEST(DemoNetworkTest, PeerWhoseCaFileIsMissingFailsWithTheReason)
{
    tpn_test::TemporaryFolder home;
    const std::string command = "env HOME='" + home.Path() + "' XDG_DATA_HOME='" + home.File("data") +
                                "' XDG_CONFIG_HOME='" + home.File("config") + "' " + kLimit +
                                DEMO_NETWORK_PROGRAM + " --peer bob --ca '" + home.File("missing.pem") +
                                "' --tcp-port 1 --udp-port 2 2>&1";
    tpn_test::CommandOutput output;
    ASSERT_TRUE(tpn_test::RunCommand(command, output));
    EXPECT_EQ(1, output.exitCode) << output.text;
    EXPECT_NE(std::string::npos, output.text.find("bob   | FAILED: cannot set up " + home.File("data")))
        << output.text;
}

} // namespace
