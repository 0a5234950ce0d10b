// The desktop program's control of the real peer program, in a lab of its
// own (RealPeerLab): started as after a login, subscribed to, asked and
// stopped.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PeerEventRecorder.h"
#include "RealPeerLab.h"
#include "support/LogCapture.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerEventSubscription.h"
#include "ui/core/PeerProcess.h"

namespace {

using namespace std::chrono_literals;
using namespace peer_process;
namespace fs = std::filesystem;

// Fixture that builds a fresh RealPeerLab for each test. The reference members are aliases into
// the lab, and they bind correctly only because _lab is declared above them and so is constructed
// first.
class RealPeerTest : public testing::Test {
protected:
    std::string Installation() const { return _lab.Installation(); }
    std::string PeerLog() const { return _lab.PeerLog(); }
    // Returns the port the peer stored. The tests treat a value of zero or less as failure and
    // print the peer's log.
    int WaitForStoredPort() { return _lab.WaitForStoredPort(); }

    ui_core_test::RealPeerLab _lab;
    config_test::ConfigTestHome& _home = _lab.home;
    ui_core_test::HeldPort& _configuredPort = _lab.configuredPort;
    std::unique_ptr<UserPreferences>& _preferences = _lab.preferences;
};

TEST_F(RealPeerTest, StartedAfterALoginItIsSubscribedToAskedAndStoppedByItsShutdownCommand) {
    StartPeerAfterLogin(*_preferences, Installation());
    const int stored = WaitForStoredPort();
    ASSERT_GT(stored, 0) << PeerLog();
    ASSERT_NE(FindRunningPeer(PeerProgramPath(Installation())), 0);
    // The configured port was taken: the peer chose another and stored it.
    EXPECT_NE(stored, _configuredPort.port);
    // The client is given the configured port, yet it is expected to report the port the peer
    // stored, because the lab holds the configured one.
    PeerControlClient client(*_preferences, _configuredPort.port);
    EXPECT_EQ(client.Port(), stored);

    ui_core_test::RecordingPort port;
    PeerEventSubscription subscription(client, port);
    subscription.Start();
    std::unique_ptr<HttpXmlPeerList> buddies = client.QueryPeerBuddies();
    ASSERT_TRUE(buddies) << PeerLog();
    // A freshly started peer has no buddies, so the list may come back without a peers vector or
    // with an empty one.
    EXPECT_TRUE(buddies->peers == nullptr || buddies->peers->empty());
    std::unique_ptr<Stats> stats = client.QueryPeerStats();
    ASSERT_TRUE(stats) << PeerLog();
    EXPECT_EQ(stats->numberOfFiles, 0);
    EXPECT_EQ(port.Count("subscribed"), 1u);

    // Created just before the shutdown, so its counts cover only the shutdown and the
    // subscription's reaction to it.
    tpn_test::LogCapture log;
    GracefulPeerShutdown(client, Installation());
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
    EXPECT_TRUE(log.Has("Sent command/shutdown to the peer, waiting a while"));
    EXPECT_EQ(log.CountContaining("is still runing"), 0u);
    EXPECT_NE(PeerLog().find(">>>>>>> App processor shutdown complete <<<<<<"), std::string::npos) << PeerLog();
    // The subscription saw the peer go and keeps trying to subscribe again.
    for (int i = 0; i < 500 && port.Count("connecting") < 2; ++i)
        std::this_thread::sleep_for(10ms);
    // The loop above polls for at most 500 × 10 ms, about five seconds, waiting for a second
    // "connecting" event. Stop ends the retries before the count is checked.
    subscription.Stop();
    EXPECT_GE(port.Count("connecting"), 2u);
    EXPECT_TRUE(log.Has("Connection gracefully closed. Peer may have died\n"));
}

TEST_F(RealPeerTest, ARestartWithNewDataFindsTheOldPeerGoneAndAnUnreachablePeerEndsAtTheSignal) {
    StartPeerAfterLogin(*_preferences, Installation());
    ASSERT_GT(WaitForStoredPort(), 0) << PeerLog();
    const pid_t first = FindRunningPeer(PeerProgramPath(Installation()));
    ASSERT_NE(first, 0);
    // What the peer keeps in its folder, which a new account deletes.
    std::vector<std::string> kept;
    // The data folder is listed while the first peer runs, so the deletion check below has real
    // file names to look for. The three named files must be among them.
    for (const fs::directory_entry& entry : fs::directory_iterator(_home.DataFolder()))
        kept.push_back(entry.path().filename().string());
    for (const char* name : {"ClientDatabase.db", "ServerDatabase.db", "ZezuzodaRoro.log"})
        EXPECT_NE(std::find(kept.begin(), kept.end(), name), kept.end()) << name;

    PeerControlClient client(*_preferences, _configuredPort.port);
    tpn_test::LogCapture log;
    // With true as the fourth argument, the callback runs once the old peer is gone and expects
    // every .db and .log name found earlier to be deleted; other entries may remain. It then
    // starts the new peer, whose process id must differ from the first one.
    RestartPeer(client, Installation(), _home.DataFolder(), true, [&] {
        EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
        for (const std::string& name : kept) {
            if (name.find(".db") != std::string::npos || name.find(".log") != std::string::npos) {
                EXPECT_FALSE(fs::exists(_home.DataFile(name))) << name;
            }
        }
        StartPeerAfterLogin(*_preferences, Installation());
    });
    EXPECT_EQ(log.CountContaining("is still runing"), 0u);
    ASSERT_GT(WaitForStoredPort(), 0) << PeerLog();
    const pid_t second = FindRunningPeer(PeerProgramPath(Installation()));
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);

    // Its local API out of reach: the signal ends it, nothing is killed.
    ASSERT_TRUE(_preferences->SetIntValue(u"HTTP Port", 1));
    GracefulPeerShutdown(client, Installation());
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
    EXPECT_EQ(log.CountContaining("is still runing. Sending WM_CLOSE"), 1u);
    EXPECT_EQ(log.CountContaining("ignored the request to close"), 0u);
}

} // namespace
