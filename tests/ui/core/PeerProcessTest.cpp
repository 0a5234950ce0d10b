/*
 * Tests the peer_process functions by starting a copy of the program at TPN_PEER_STAND_IN, placed
 * in a temporary installation folder. That program writes its WINEPREFIX and working folder to the
 * file named by PEER_STAND_IN_REPORT and serves no control port. So each shutdown here goes past a
 * failed connection to closing or killing the process. FindRunningPeer on the program path locates
 * it, and the fixture kills any copy left over.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerProcess.h"

namespace {

using namespace peer_process;
namespace fs = std::filesystem;

// The result stays empty until the program has written its report, which the tests poll for.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PeerProcessTest : public testing::Test {
protected:
    // Copies the program to the path PeerProgramPath computes, the same path FindRunningPeer
    // searches.
    PeerProcessTest()
        : _preferences(std::make_unique<MemoryPreferenceStore>(),
                       std::make_unique<FileKeyDataProtector>(_folder.File("key"))) {
        fs::create_directory(Installation());
        fs::copy_file(TPN_PEER_STAND_IN, PeerProgramPath(Installation()));
    }
    // The peer runs in its own session and is not a child, so it would keep running after a failed
    // test without this SIGKILL.
    ~PeerProcessTest() override {
        if (pid_t left = FindRunningPeer(PeerProgramPath(Installation())))
            ::kill(left, SIGKILL);
    }
    std::string Installation() const { return _folder.File("install dir"); }
    // Polls every 10 ms for up to 400 rounds, about 4 s, and returns the process id, or 0 if none
    // appeared.
    pid_t WaitForPeer() {
        for (int i = 0; i < 400; ++i) {
            if (pid_t pid = FindRunningPeer(PeerProgramPath(Installation())))
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    tpn_test::TemporaryFolder _folder;
    UserPreferences _preferences;
};

TEST_F(PeerProcessTest, LoginStartsThePeerOnceWithTheUsersPrefixAndShutdownEndsIt) {
    tpn_test::ScopedEnvironment report("PEER_STAND_IN_REPORT", _folder.File("report").c_str());
    tpn_test::ScopedEnvironment userPrefix("TPN_USER_WINEPREFIX", "/home/someone/.wine");
    // The user's prefix must win over the WINEPREFIX of the test's own environment.
    tpn_test::ScopedEnvironment ownPrefix("WINEPREFIX", "/desktop/own/prefix");
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", 4321));

    // Expected to overwrite the earlier 4321 with 0 in "HTTP Port".
    StartPeerAfterLogin(_preferences, Installation());
    const pid_t peer = WaitForPeer();
    ASSERT_NE(peer, 0);
    int port = -1;
    ASSERT_TRUE(_preferences.GetIntValue(u"HTTP Port", port));
    EXPECT_EQ(port, 0);
    // A second call while the peer runs must not start another; the same pid is found 200 ms
    // later.
    StartPeerAfterLogin(_preferences, Installation());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), peer); // still the one
    for (int i = 0; i < 200 && ReadText(_folder.File("report")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadText(_folder.File("report")), "WINEPREFIX=/home/someone/.wine\ncwd=" + Installation() + "\n");
    // Its own session, and not our child.
    EXPECT_NE(::getsid(peer), ::getsid(0));
    // waitpid on a process that is not our child does not return its pid.
    EXPECT_NE(::waitpid(peer, nullptr, WNOHANG), peer);

    tpn_test::LogCapture log;
    PeerControlClient nobody(_preferences, 1); // the silent stand-in serves nothing
    // Stored as well, since the client prefers a stored non-zero port over its constructor value;
    // nothing listens on port 1.
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", 1));
    GracefulPeerShutdown(nobody, Installation());
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
    EXPECT_TRUE(log.Has("_gracefulPeerShutdown() could not connect to the peer"));
    EXPECT_TRUE(log.Has("Peer " + PeerProgramPath(Installation()) + " is still runing. Sending WM_CLOSE"));
    EXPECT_TRUE(log.Has("Exiting _gracefulPeerShutdown()"));
}

TEST_F(PeerProcessTest, EmptyUserPrefixUnsetsItAndAPeerIgnoringTheRequestIsKilled) {
    tpn_test::ScopedEnvironment report("PEER_STAND_IN_REPORT", _folder.File("report").c_str());
    // An empty user prefix must leave WINEPREFIX unset in the peer, neither empty nor the
    // desktop's own.
    tpn_test::ScopedEnvironment userPrefix("TPN_USER_WINEPREFIX", "");
    tpn_test::ScopedEnvironment ownPrefix("WINEPREFIX", "/desktop/own/prefix");
    // The program then ignores SIGTERM, so the shutdown has to end in a kill, logged once.
    tpn_test::ScopedEnvironment ignore("PEER_STAND_IN_IGNORE_TERM", "1");
    ASSERT_TRUE(StartPeer(PeerProgramPath(Installation())));
    ASSERT_NE(WaitForPeer(), 0);
    for (int i = 0; i < 200 && ReadText(_folder.File("report")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first 19 characters are exactly the line "WINEPREFIX=(unset)" and its newline.
    EXPECT_EQ(ReadText(_folder.File("report")).substr(0, 19), "WINEPREFIX=(unset)\n");

    tpn_test::LogCapture log;
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", 1));
    PeerControlClient nobody(_preferences, 1);
    GracefulPeerShutdown(nobody, Installation());
    EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
    EXPECT_EQ(log.CountContaining("ignored the request to close. Killing it"), 1u);

    // A program path that does not exist gives false.
    EXPECT_FALSE(StartPeer(_folder.File("missing/ZezuzodaRoro")));
}

TEST_F(PeerProcessTest, RestartStopsThePeerDeletesItsDataWhenAskedAndThenStartsAgain) {
    // Once without and once with a reset. Each round starts its own peer, because the callback
    // passed to RestartPeer only counts.
    for (bool resetData : {false, true}) {
        ASSERT_TRUE(StartPeer(PeerProgramPath(Installation())));
        ASSERT_NE(WaitForPeer(), 0);
        // A data file in the folder passed to RestartPeer, which should survive only when
        // resetData is false.
        std::ofstream(_folder.File("ClientDatabase.db")) << "x";
        ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", 1));
        PeerControlClient nobody(_preferences, 1);
        int starts = 0;
        RestartPeer(nobody, Installation(), _folder.Path(), resetData, [&] {
            // The old peer is gone before the new start is asked for.
            EXPECT_EQ(FindRunningPeer(PeerProgramPath(Installation())), 0);
            ++starts;
        });
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(fs::exists(_folder.File("ClientDatabase.db")), !resetData);
    }
}

TEST(PeerDataFiles, MissingFilesCountAsDeletedAndOneThatStaysDoesNotStopTheOthers) {
    tpn_test::TemporaryFolder folder;
    // An empty folder succeeds: missing files count as deleted.
    EXPECT_TRUE(DeletePeerDataFiles(folder.Path()));

    for (const char* name : {"ZezuzodaRoro.log", "ClientDatabase.db", "ServerDatabase.db", "ServerDatabase.db-wal",
                             "keep.txt"})
        std::ofstream(folder.File(name)) << "x";
    // A non-empty ClientContent.db folder stays in place and makes the call return false. The four
    // plain data files are still deleted, and keep.txt, not a peer data name, is left alone.
    fs::create_directory(folder.File("ClientContent.db"));
    std::ofstream(folder.File("ClientContent.db/inside")) << "x";
    EXPECT_FALSE(DeletePeerDataFiles(folder.Path()));
    for (const char* name : {"ZezuzodaRoro.log", "ClientDatabase.db", "ServerDatabase.db", "ServerDatabase.db-wal"})
        EXPECT_FALSE(fs::exists(folder.File(name))) << name;
    EXPECT_TRUE(fs::exists(folder.File("ClientContent.db/inside")));
    EXPECT_TRUE(fs::exists(folder.File("keep.txt")));
}

} // namespace
