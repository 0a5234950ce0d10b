/*
 * Checks the support text built from a SupportEnvironment. Fixed system answers, in-memory
 * preferences and a process runner that only records runs stand in for the machine. Each test sets
 * preferences or fixture fields, calls Build or one of the append and read functions, and compares
 * the text and the recorded runs. The fixture's members are declared in the order the environment
 * needs them: the folder before the paths inside it, and preferences, system and runner before the
 * environment that refers to them. Only the last test runs a real script, through
 * NativeProcessRunner.
 */
#include <arpa/inet.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/FilePreferenceStore.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "ui/core/PeerProcess.h"
#include "ui/mail/MailText.h"
#include "ui/mail/ProcessRunner.h"
#include "ui/mail/SupportInformation.h"
#include "ui/mail/SystemInformation.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Answers every query with a fixed value. administrator, processors and iTunes are public fields,
// so a test can change them between builds; leaving iTunes empty makes ITunesVersion fail.
class FixedSystemInformation final : public SystemInformation {
public:
    bool UserName(std::u16string& name) override
    {
        // A non-ASCII user name, so the golden text shows it converted to its UTF-8 bytes.
        name = u"j\u00fcrgen";
        return true;
    }
    bool IsAdministrator() override { return administrator; }
    bool ComputerName(std::u16string& name) override
    {
        name = u"STUDIO";
        return true;
    }
    bool Version(OsVersion& version) override
    {
        // The values are major, minor, build, platform and version text, in the order the golden
        // 'OS Version' line prints them.
        version = {6, 1, 7601, 2, u"Service Pack 1"};
        return true;
    }
    ProcessorInfo Processors() override { return processors; }
    // Every feature but 3DNow is reported present, and the golden text expects 'MMX SSE SSE2'
    // followed by a trailing space.
    bool HasProcessorFeature(int feature) override { return feature != kFeature3DNow; }
    bool ITunesVersion(std::array<uint16_t, 4>& version) override
    {
        if (!iTunes)
            return false;
        version = *iTunes;
        return true;
    }

    bool administrator = false;
    // Count 4, AMD64, level 6, then 0x9E0A: its high byte 0x9E gives Model 158 and its low byte
    // 0x0A gives Stepping 10 in the golden text.
    ProcessorInfo processors{4, kArchitectureAmd64, 6, 0x9E0A};
    // Empty by default, so ITunesVersion returns false and the text says the version could not be
    // retrieved.
    std::optional<std::array<uint16_t, 4>> iTunes;
};

// Records each run; `onRun` plays what the program would do.
class RecordingProcessRunner final : public ProcessRunner {
public:
    struct Run {
        std::string program;
        std::vector<std::string> arguments;
        std::string folder;
        std::chrono::milliseconds limit;
    };
    // Records the call before running onRun, so the arguments are kept even when onRun writes
    // files; every run reports Ended whatever onRun did.
    ProcessOutcome RunHidden(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& folder, std::chrono::milliseconds limit) override
    {
        runs.push_back({program, arguments, folder, limit});
        if (onRun)
            onRun(program, folder);
        return ProcessOutcome::Ended;
    }
    std::vector<Run> runs;
    // Gets the program path and the working folder, which is enough for a fake script to drop its
    // log where it was started or for a fake peer to store results.
    std::function<void(const std::string& program, const std::string& folder)> onRun;
};

class SupportInformationTest : public testing::Test {
protected:
    // preferences is built from folder, which is declared earlier, so the key file path exists
    // before the protector is made. The two folders are created here because only their paths are
    // passed to the environment.
    SupportInformationTest()
        : preferences(std::make_unique<MemoryPreferenceStore>(),
                      std::make_unique<FileKeyDataProtector>(folder.File("key")))
    {
        fs::create_directory(installation);
        fs::create_directory(data);
    }

    // The preferences a peer that tested the network leaves.
    void StoreNetwork(int status)
    {
        // ASSERT_TRUE inside a void helper returns only from this helper on failure. The address
        // is stored as the int from inet_addr, in network byte order, and the golden text shows it
        // read back as 192.168.1.20.
        ASSERT_TRUE(preferences.SetIntValue(u"Scan Status", status));
        // 0x1A comes back in the text as 0x1a, in lower-case hex.
        ASSERT_TRUE(preferences.SetIntValue(u"NAT Category", 0x1A));
        ASSERT_TRUE(preferences.SetIntValue(u"Local Address", int(inet_addr("192.168.1.20"))));
        ASSERT_TRUE(preferences.SetUtf8StringValue(u"ARP Address", "00:1A:2B:3C:4D:5E"));
    }

    // A network script that writes its log where it runs.
    void WriteLogOnScript(const std::string& log)
    {
        // Only a program whose path ends in /netcfg.sh writes the log, so any other run leaves
        // nothing behind; the log's bytes are written unchanged.
        runner.onRun = [log](const std::string& program, const std::string& where) {
            if (program.ends_with("/netcfg.sh"))
                std::ofstream(where + "/netcfg.log", std::ios::binary) << log;
        };
    }

    // Builds the whole text in UTF-16 and converts it to UTF-8, so expectations can be written as
    // byte strings.
    std::string Build()
    {
        std::u16string text;
        BuildSupportInformation(environment, text);
        return Utf16ToUtf8(text);
    }

    tpn_test::TemporaryFolder folder;
    std::string installation = folder.File("program");
    std::string data = folder.File("data");
    UserPreferences preferences;
    FixedSystemInformation system;
    RecordingProcessRunner runner;
    // Declared last because it refers to preferences, system, runner and the two paths, which must
    // already be constructed; tests clear its folder fields to take other branches.
    SupportEnvironment environment{preferences, system, runner, installation, data};
};

TEST_F(SupportInformationTest, GoldenText)
{
    // Status 1 is a finished scan, so the peer's network test is not run and the only recorded run
    // is the script.
    StoreNetwork(1);
    ASSERT_TRUE(preferences.SetIntValue(u"Account Autologon", 2));
    ASSERT_TRUE(preferences.SetNewSharedFolders(
        {TpnFilePath::FromNative("/home/j/Music"), TpnFilePath::FromNative("/srv/M\xC3\xBCsik")}));
    system.administrator = true;
    system.iTunes = std::array<uint16_t, 4>{12, 1, 0, 71};
    // The script's log, non-ASCII bytes included, appears at the very end of the text, followed by
    // one added newline because the log itself has none.
    WriteLogOnScript("eth0 UP 192.168.1.20/24\n\xE2\x82\xAC");

    // Five leading blank lines, then the banner. Each shared folder comes on its own tab-indented
    // line, and Sign-on style prints the stored Account Autologon value 2.
    EXPECT_EQ(Build(), "\n\n\n\n\n===============================================\n"
                       " The information below is needed by Technical Support\n"
                       "===============================================\n\n"
                       "Vizirivo Zivav Build Number: 920\n"
                       "iTunes version: 12.1.0.71\n"
                       "User Name: j\xC3\xBCrgen (member of the Administrator's group)\n"
                       "System Name: STUDIO\n"
                       "OS Version: Major=6 Minor=1 Build=7601 Platform=2, Version=Service Pack 1\n"
                       "Processor(s): 4 x AMD64 Architecture CPU Model 158, Stepping 10\n"
                       "Processor Features: MMX SSE SSE2 \n"
                       "Sign-on style: 2\n"
                       "Shared folder(s):\n\t/home/j/Music\n\t/srv/M\xC3\xBCsik\n"
                       "Vizirivo Zivav Network Scan Status: Success\n"
                       "Vizirivo Zivav Network Type: 0x1a\n"
                       "Vizirivo Zivav Network Local IP: 192.168.1.20\n"
                       "Vizirivo Zivav Network LLADDR: 00:1A:2B:3C:4D:5E\n"
                       "eth0 UP 192.168.1.20/24\n\xE2\x82\xAC\n");
    // The script runs in the data folder (the program folder is read-only);
    // the network test had results already and did not run.
    ASSERT_EQ(runner.runs.size(), 1u);
    // The script is taken from the installation folder but run in the data folder, with a 5 s
    // limit.
    EXPECT_EQ(runner.runs[0].program, installation + "/netcfg.sh");
    EXPECT_EQ(runner.runs[0].folder, data);
    EXPECT_EQ(runner.runs[0].limit, 5000ms);
}

TEST_F(SupportInformationTest, BareMachineWithoutPlayerFoldersOrScriptLog)
{
    // Status 3 reads as 'NAT test error'. With no iTunes the version line is replaced, without
    // administrator rights the group note is dropped, and with no shared folders the message
    // follows 'Shared folder(s):' on the same line.
    StoreNetwork(3);
    tpn_test::LogCapture log;
    const std::string text = Build();
    EXPECT_THAT(text, testing::HasSubstr("Build Number: 920\nUnable to retrieve iTunes version\nUser Name: j\xC3\xBCrgen\n"));
    EXPECT_THAT(text, testing::HasSubstr("Sign-on style: 0\nShared folder(s):No shared folders found!\n"
                                         "Vizirivo Zivav Network Scan Status: NAT test error\n"));
    // No script log was written, so the text ends with the LLADDR line and the missing log shows
    // up only in the captured log.
    EXPECT_TRUE(text.ends_with("LLADDR: 00:1A:2B:3C:4D:5E\n")) << text;
    EXPECT_TRUE(log.Has("Error opening file netcfg.log in " + data));
}

TEST_F(SupportInformationTest, ProcessorArchitectures)
{
    // Intel adds '(level N)', IA64 leaves the level out, and an architecture with no name prints
    // its raw number and level. 0x0403 splits into Model 4 and Stepping 3.
    struct Case {
        ProcessorInfo processors;
        const char* expected;
    } cases[] = {
        {{1, kArchitectureIntel, 15, 0x0403}, "Processor(s): 1 x Intel Architecture (level 15) CPU Model 4, Stepping 3\n"},
        {{2, kArchitectureIa64, 31, 0x0100}, "Processor(s): 2 x IA64 Architecture CPU Model 1, Stepping 0\n"},
        {{8, kArchitectureArm64, 0, 0}, "Processor(s): 8 x Unknown Architecture (arch=12 level=0) CPU Model 0, Stepping 0\n"},
    };
    // A stored result keeps the peer's network test from running on each of the repeated builds.
    StoreNetwork(1);
    for (const Case& c : cases) {
        system.processors = c.processors;
        EXPECT_THAT(Build(), testing::HasSubstr(c.expected));
    }
}

TEST_F(SupportInformationTest, ScanStatusWords)
{
    // Statuses 1 to 3 each have their own word, and any other value, above or below, reads as
    // Invalid.
    const std::pair<int, const char*> cases[] = {{1, "Success"}, {2, "Can't connect"}, {3, "NAT test error"},
                                                 {4, "Invalid"}, {-1, "Invalid"}};
    for (const auto& [status, word] : cases) {
        StoreNetwork(status);
        std::u16string text;
        // Called on its own, AppendNetworkDetails writes a block that starts with a newline.
        AppendNetworkDetails(environment, text);
        EXPECT_EQ(Utf16ToUtf8(text), std::string("\nVizirivo Zivav Network Scan Status: ") + word +
                                         "\nVizirivo Zivav Network Type: 0x1a\n"
                                         "Vizirivo Zivav Network Local IP: 192.168.1.20\n"
                                         "Vizirivo Zivav Network LLADDR: 00:1A:2B:3C:4D:5E\n");
    }
    // A status from an earlier test never starts the network test.
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(SupportInformationTest, UntestedNetworkRunsThePeersTestThenReadsAgain)
{
    // The fake peer stores status 2 when it runs, so the text can only say 'Can't connect' if the
    // preferences are read again after the run.
    runner.onRun = [this](const std::string&, const std::string&) { StoreNetwork(2); };
    std::u16string text;
    AppendNetworkDetails(environment, text);
    EXPECT_THAT(Utf16ToUtf8(text), testing::StartsWith("\nVizirivo Zivav Network Scan Status: Can't connect\n"));
    ASSERT_EQ(runner.runs.size(), 1u);
    // The peer runs from the installation folder with -netdiag and a 30 s limit, longer than the
    // script's 5 s.
    EXPECT_EQ(runner.runs[0].program, peer_process::PeerProgramPath(installation));
    EXPECT_EQ(runner.runs[0].arguments, std::vector<std::string>{"-netdiag"});
    EXPECT_EQ(runner.runs[0].folder, installation);
    EXPECT_EQ(runner.runs[0].limit, 30000ms);
}

TEST_F(SupportInformationTest, NothingStoredAndNothingLearnt)
{
    std::u16string text;
    AppendNetworkDetails(environment, text);
    EXPECT_EQ(Utf16ToUtf8(text), "\nVizirivo Zivav Network Scan Status: Unknown\n"
                                 "Vizirivo Zivav Network Type: 0x0\n"
                                 "Vizirivo Zivav Network Local IP: 0.0.0.0\n"
                                 "Vizirivo Zivav Network LLADDR: \n");
}

TEST_F(SupportInformationTest, WithoutProgramFolderNoNetworkBlockAndNoScript)
{
    // An empty installation folder drops both the network block and the script, so the text ends
    // right after the shared-folders message.
    environment.installationFolder.clear();
    EXPECT_TRUE(Build().ends_with("No shared folders found!"));
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(SupportInformationTest, StaleScriptLogIsNotReadAgain)
{
    // A log already in the data folder before the run must not be reported. The recording runner
    // writes nothing, so the call fails and leaves the text empty.
    std::ofstream(data + "/netcfg.log") << "yesterday's network";
    std::u16string text;
    tpn_test::LogCapture log;
    EXPECT_FALSE(ReadNetworkConfiguration(environment, text));
    EXPECT_TRUE(text.empty());
    // Without a data folder nothing runs.
    environment.dataFolder.clear();
    // With the data folder cleared, the second call fails without adding a run, so the count stays
    // at the one run from the first call.
    EXPECT_FALSE(ReadNetworkConfiguration(environment, text));
    EXPECT_EQ(runner.runs.size(), 1u);
}

// The real script, as shipped beside the program.
TEST_F(SupportInformationTest, ShippedNetworkScriptReportsTheMachine)
{
    // The shipped script is copied into the installation folder, where the support code looks for
    // it, and then run for real.
    fs::copy_file(std::string(TPN_SOURCE_DIR) + "/apps/desktop/netcfg.sh", installation + "/netcfg.sh");
    NativeProcessRunner native;
    SupportEnvironment machine{preferences, system, native, installation, data};
    std::u16string text;
    // Only section names and the loopback address are checked, because the rest depends on the
    // machine.
    ASSERT_TRUE(ReadNetworkConfiguration(machine, text));
    EXPECT_THAT(Utf16ToUtf8(text), testing::AllOf(testing::HasSubstr("Addresses:"), testing::HasSubstr("127.0.0.1"),
                                                  testing::HasSubstr("Routes:"), testing::HasSubstr("Resolver:")));
}

} // namespace
