// The native ports against the running machine: processes started, timed
// and killed for real, the peer program's own network test, and what the
// system reports about itself.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/FilePreferenceStore.h"
#include "support/PeerProgramCopy.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "ui/core/PeerProcess.h"
#include "ui/mail/MailText.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SupportInformation.h"
#include "ui/mail/SystemInformation.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WriteScript(const tpn_test::TemporaryFolder& folder, const std::string& name, const std::string& body)
{
    const std::string path = folder.File(name);
    // The shebang makes the file runnable directly, and owner_all gives the owner rwx, including
    // the execute bit.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Running, not just waiting to be reaped.
bool Alive(pid_t pid)
{
    // The state letter follows the ") " after the command name; rfind takes the last ')' because
    // the name may contain one. A zombie (Z) or a missing /proc entry counts as not alive.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

TEST(NativeProcessRunnerTest, RunsInTheFolderWithItsArguments)
{
    tpn_test::TemporaryFolder folder;
    const std::string script = WriteScript(folder, "report.sh", "pwd > where; echo \"$1\" > said\n");
    fs::create_directory(folder.File("work dir"));
    NativeProcessRunner runner;
    // The working folder name contains a space, so it must reach the process as one path; the
    // script records its folder and first argument there.
    EXPECT_EQ(runner.RunHidden(script, {"-netdiag"}, folder.File("work dir"), 5000ms), ProcessOutcome::Ended);
    EXPECT_EQ(ReadFile(folder.File("work dir/where")), folder.File("work dir") + "\n");
    EXPECT_EQ(ReadFile(folder.File("work dir/said")), "-netdiag\n");
}

TEST(NativeProcessRunnerTest, MissingProgramIsNotStarted)
{
    tpn_test::TemporaryFolder folder;
    NativeProcessRunner runner;
    EXPECT_EQ(runner.RunHidden(folder.File("nothing.sh"), {}, folder.Path(), 1000ms), ProcessOutcome::NotStarted);
}

TEST(NativeProcessRunnerTest, SlowProgramIsKilledWithWhatItStartedAtTheLimit)
{
    tpn_test::TemporaryFolder folder;
    // The script starts a child of its own and waits for it.
    const std::string script = WriteScript(folder, "slow.sh", "sleep 30 & echo $! > child; wait\n");
    NativeProcessRunner runner;
    const auto start = std::chrono::steady_clock::now();
    // The 300 ms limit ends the run with Stopped long before the 30 s sleep. The script writes the
    // background child's pid so the test can check that it was killed too.
    EXPECT_EQ(runner.RunHidden(script, {}, folder.Path(), 300ms), ProcessOutcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const pid_t child = pid_t(std::atoi(ReadFile(folder.File("child")).c_str()));
    ASSERT_GT(child, 0);
    // The signal reaches it at once; its end may take a moment.
    for (int i = 0; i < 100 && Alive(child); ++i)
        std::this_thread::sleep_for(20ms);
    // After up to 100 polls of 20 ms, about 2 s, the child must be gone or a zombie.
    EXPECT_FALSE(Alive(child));
}

// The real peer program's "-netdiag" in a home of the test's own: its
// built-in connection server name does not resolve, so it stores "can't
// connect" at once and then waits to try again, until it is killed.
TEST(PeerNetworkTestTest, PeerThatCannotConnectIsReportedAndStopped)
{
    tpn_test::TemporaryFolder folder;
    // HOME and both XDG folders point into the temporary folder, so the peer program and the
    // preferences use folders of this test only.
    tpn_test::ScopedEnvironment home("HOME", folder.File("home"));
    tpn_test::ScopedEnvironment config("XDG_CONFIG_HOME", folder.File("config"));
    tpn_test::ScopedEnvironment data("XDG_DATA_HOME", folder.File("data"));
    const std::string installation = folder.File("program");
    tpn_test::InstallPeerProgram(TPN_PEER_PROGRAM, peer_process::PeerProgramPath(installation));

    const std::string preferencesFolder = folder.File("config") + "/Vizirivo Zivav";
    UserPreferences preferences(std::make_unique<FilePreferenceStore>(preferencesFolder),
                                std::make_unique<FileKeyDataProtector>(preferencesFolder + "/key"));
    NativeSystemInformation system;
    NativeProcessRunner runner;
    SupportEnvironment environment{preferences, system, runner, installation, folder.File("data")};
    // The 3 s limit bounds the wait for a peer that retries until it is killed.
    environment.netdiagLimit = 3000ms;
    std::u16string text;
    AppendNetworkDetails(environment, text);
    EXPECT_THAT(Utf16ToUtf8(text), testing::StartsWith("\nVizirivo Zivav Network Scan Status: Can't connect\n"));
    // 0 means no peer of this installation is left running.
    EXPECT_EQ(peer_process::FindRunningPeer(peer_process::PeerProgramPath(installation)), 0);
}

TEST(NativeSystemInformationTest, ReportsThisMachine)
{
    NativeSystemInformation system;
    std::u16string user;
    ASSERT_TRUE(system.UserName(user));
    // The name must match the passwd entry of the effective user.
    EXPECT_EQ(Utf16ToUtf8(user), ::getpwuid(::geteuid())->pw_name);
    // The administrator check is made only when running as root; other users are not checked
    // either way.
    if (::geteuid() == 0) {
        EXPECT_TRUE(system.IsAdministrator());
    }

    std::u16string computer;
    ASSERT_TRUE(system.ComputerName(computer));
    EXPECT_FALSE(computer.empty());
    // The computer name is at most 15 characters and holds no lowercase ASCII letters.
    EXPECT_LE(computer.size(), 15u);
    for (char16_t c : computer)
        EXPECT_FALSE(c >= u'a' && c <= u'z');

    OsVersion version;
    ASSERT_TRUE(system.Version(version));
    EXPECT_GE(version.major, 3u);
    EXPECT_THAT(Utf16ToUtf8(version.servicePack), testing::StartsWith("Linux "));

    const ProcessorInfo processors = system.Processors();
    // The count must equal the processors online as sysconf reports them.
    EXPECT_EQ(long(processors.count), ::sysconf(_SC_NPROCESSORS_ONLN));
#if defined(__x86_64__)
    EXPECT_EQ(processors.architecture, kArchitectureAmd64);
    // On x86-64 the architecture, a level of at least 6 and the MMX and SSE2 features are
    // required.
    EXPECT_GE(processors.level, 6u);
    // Every x86-64 processor has these.
    EXPECT_TRUE(system.HasProcessorFeature(kFeatureMmx));
    EXPECT_TRUE(system.HasProcessorFeature(kFeatureSse2));
#endif
    std::array<uint16_t, 4> player{};
    // No player version is expected on this machine, so the query returns false.
    EXPECT_FALSE(system.ITunesVersion(player));
}

} // namespace
