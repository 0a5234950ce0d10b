// The demo program end to end: it must bring up its servers and both peer
// programs, play a song through the browsing peer's share over UDP direct
// and over the relay, intact and then from the cache, stop both peers
// cleanly and say so; and a home set-up with a bad command line or unable to
// set itself up must refuse clearly.
#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>


#include <string>

namespace {

// The demo ends by itself within about 40 s; `timeout` stops it if it hangs.
constexpr const char* kLimit = "timeout -s KILL 200 ";

size_t occurrences(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

TEST(DemoNetworkTest, BothRoundsPlayTheSongIntactThenFromTheCacheAndTheDemoExitsZero)
{
    tpn_test::CommandOutput output;
    ASSERT_TRUE(tpn_test::RunCommand(std::string(kLimit) + DEMO_NETWORK_PROGRAM + " 2>&1", output));
    EXPECT_EQ(0, output.exitCode) << output.text;
    EXPECT_EQ(1u, occurrences(output.text, "transport between bob and alice: UDP direct")) << output.text;
    EXPECT_EQ(1u, occurrences(output.text, "transport between bob and alice: TCP relay")) << output.text;
    EXPECT_EQ(2u, occurrences(output.text, "identical to alice's file")) << output.text;
    EXPECT_EQ(2u, occurrences(output.text, "(ALL IN CACHE)")) << output.text;
    EXPECT_EQ(4u, occurrences(output.text, "stopped when asked, with exit status 0")) << output.text;
    // The report says what happened in words; the protocol's own terms stay in the demo's log.
    for (const char* raw : {"/xfile", "/subscribe", "event 10", "/command/shutdown", "/server-info", "/login",
                            "/update", "/databases"})
        EXPECT_EQ(std::string::npos, output.text.find(raw)) << raw << "\n" << output.text;
    EXPECT_EQ(2u, occurrences(output.text, "connection server stopped")) << output.text;
    EXPECT_EQ(std::string::npos, output.text.find("FAILED")) << output.text;
    EXPECT_NE(std::string::npos, output.text.find("temporary folder removed")) << output.text;
}

TEST(DemoNetworkTest, PeerWithABadCommandLineIsRefusedWithTheUsage)
{
    const char* const cases[] = {
        "--set-up carol --ca ca.pem --server-tcp 1 --server-udp 2 --stun1 3 --stun2 4 --http 5 --daap 6",
        "--set-up alice --ca ca.pem --server-tcp 0 --server-udp 2 --stun1 3 --stun2 4 --http 5 --daap 6",
        "--set-up alice --ca ca.pem --server-tcp 70000 --server-udp 2 --stun1 3 --stun2 4 --http 5 --daap 6",
        "--set-up alice --ca ca.pem --server-tcp 1 --server-udp 2 --stun1 3 --stun2 4 --http 5",
        "--set-up bob --ca ca.pem --server-tcp 1 --server-udp 2 --stun1 3 --stun2 4 --http 5 --daap 6 --daap 7",
        "--set-up bob --ca ca.pem --server-tcp 1 --server-udp 2 --stun1 3 --stun2 4 --http 5 --daap 6 --musik x",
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
                                DEMO_NETWORK_PROGRAM + " --set-up bob --ca '" + home.File("missing.pem") +
                                "' --server-tcp 1 --server-udp 2 --stun1 3 --stun2 4 --http 5 --daap 6 2>&1";
    tpn_test::CommandOutput output;
    ASSERT_TRUE(tpn_test::RunCommand(command, output));
    EXPECT_EQ(1, output.exitCode) << output.text;
    EXPECT_NE(std::string::npos, output.text.find("bob   | FAILED: cannot set up " + home.File("data")))
        << output.text;
}

} // namespace
