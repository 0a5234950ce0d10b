/*
 * Checks the startup rules as functions fed with literal values. DecideStartup turns the command
 * line, whether the resource library loaded and an optional update host into Run, Restart or Exit,
 * together with an update address or a message, caption and exit code. ParseImagePath, the version
 * rule and CheckDiscoveryService are driven with fixed inputs and a scripted DiscoveryService, and
 * LogCapture checks what each of them logs. The last test runs AvahiDiscoveryService against the
 * daemon installed on the machine and against a path that does not exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "ui/core/AvahiDiscoveryService.h"
#include "ui/core/StartupRules.h"

namespace {

using Action = StartupDecision::Action;

TEST(StartupRules, CommandLineChoosesTheUpdateServerOrARestart) {
    tpn_test::LogCapture log;
    // With one argument the host comes from the third parameter and is logged as the standard
    // location. A second argument replaces it and is logged as non-standard.
    StartupDecision plain = DecideStartup({u"C:\\vz\\VizirivoZivav.exe"}, true, u"std.example");
    EXPECT_EQ(plain.action, Action::Run);
    EXPECT_EQ(plain.updateUrl, u"http://std.example/updates/win/version.txt");
    EXPECT_TRUE(log.Has("Checking for updates from standard location <http://std.example/updates/win/version.txt>"));

    StartupDecision other = DecideStartup({u"vz", u"mirror.example:8080"}, true);
    EXPECT_EQ(other.action, Action::Run);
    EXPECT_EQ(other.updateUrl, u"http://mirror.example:8080/updates/win/version.txt");
    EXPECT_TRUE(log.Has("Checking for updates at non-standard location <http://mirror.example:8080/updates/win/version.txt>"));

    // -restart is matched in any letter case.
    for (const char16_t* restart : {u"-restart", u"-RESTART", u"-ReStArT"})
        EXPECT_EQ(DecideStartup({u"vz", restart}, true).action, Action::Restart);

    // Without the third parameter, kStandardUpdateHost is used.
    StartupDecision standard = DecideStartup({u"vz"}, true);
    EXPECT_EQ(standard.updateUrl, std::u16string(u"http://") + kStandardUpdateHost + u"/updates/win/version.txt");
}

TEST(StartupRules, BadArgumentsComeBeforeTheMissingResourceLibrary) {
    // Three arguments are refused before the missing library is considered. The message lists each
    // argument followed by a space.
    StartupDecision two = DecideStartup({u"vz.exe", u"a", u"b"}, false);
    EXPECT_EQ(two.action, Action::Exit);
    EXPECT_EQ(two.message, u"Invalid arguments on the command line:\nvz.exe a b ");
    EXPECT_EQ(two.caption, u"DevezuzaUpdater: Fatal Error");
    EXPECT_EQ(two.exitCode, -1);

    StartupDecision noLibrary = DecideStartup({u"vz.exe"}, false);
    EXPECT_EQ(noLibrary.action, Action::Exit);
    EXPECT_EQ(noLibrary.message, u"Could not load resource DLL. Exiting...");
    EXPECT_EQ(noLibrary.caption, u"Vizirivo Zivav - Fatal Error");
    EXPECT_EQ(noLibrary.exitCode, -1);

    // The address holds 260 characters: a host that makes it longer is refused.
    const size_t frame = std::u16string(u"http:///updates/win/version.txt").size();
    EXPECT_EQ(DecideStartup({u"vz", std::u16string(260 - frame, u'h')}, true).action, Action::Run);
    StartupDecision longHost = DecideStartup({u"vz", std::u16string(261 - frame, u'h')}, true);
    EXPECT_EQ(longHost.action, Action::Exit);
    EXPECT_EQ(longHost.exitCode, -1);
    EXPECT_EQ(DecideStartup({u"vz", std::u16string(300, u'h')}, true).action, Action::Exit);
}

TEST(StartupRules, ImagePathCases) {
    struct Case {
        std::u16string value;
        const char16_t* executable; // nullptr: refused with the log text
        const char* log;
    } cases[] = {
        {u"\"C:\\Program Files\\Bonjour\\mDNSResponder.exe\"", u"C:\\Program Files\\Bonjour\\mDNSResponder.exe", nullptr},
        {u"\"\"C:\\b.exe\" -arg", u"C:\\b.exe", nullptr},
        {u"C:\\plain.exe\" tail", u"C:\\plain.exe", nullptr},
        {u"", nullptr, "Cannot retrieve Bonjour Service path"},
        {u"\"\"\"", nullptr, "Bonjour Service path is empty"},
        {u"\"C:\\unclosed.exe", nullptr, "Error parsing Bonjour Service path"},
    };
    // Leading quotes are skipped and the path ends at the next quote; an unquoted path also stops
    // at a quote. Quotes alone leave an empty path, and an unclosed quote is a parse error. Each
    // failure logs its own line.
    for (const Case& c : cases) {
        tpn_test::LogCapture log;
        // Preset so that a successful parse visibly overwrites it.
        std::u16string executable = u"untouched";
        EXPECT_EQ(ParseImagePath(c.value, executable), c.executable != nullptr);
        if (c.executable)
            EXPECT_EQ(executable, c.executable);
        else
            EXPECT_TRUE(log.Has(c.log)) << c.log;
    }
}

TEST(StartupRules, VersionRuleComparesEachNumberByItself) {
    struct Case {
        ServiceVersion version;
        bool tooOld;
    } cases[] = {
        {{1, 0, 4, 9}, true},   {{1, 0, 3, 20}, false}, {{1, 0, 4, 10}, false},
        {{0, 8, 0, 0}, false},  {{0, 0, 0, 0}, true},   {{1, 0, 5, 0}, false},
        {{2, 0, 0, 0}, false},  {{1, 1, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDiscoveryServiceTooOld(c.version), c.tooOld)
            << c.version.major << "." << c.version.minor << "." << c.version.build << "." << c.version.revision;
}

class ScriptedService : public DiscoveryService {
public:
    bool stateKnown = true;
    int state = 2;
    bool versionKnown = true;
    ServiceVersion version{3, 1, 0, 0};
    bool startAnswer = false;
    int starts = 0;
    bool QueryState(int& s) override { s = state; return stateKnown; }
    bool GetVersion(ServiceVersion& v) override { v = version; return versionKnown; }
    bool Start() override { ++starts; return startAnswer; }
};

TEST(StartupRules, DiscoveryServiceCheck) {
    tpn_test::LogCapture log;
    ScriptedService absent;
    absent.state = 0;
    // State 0 and an unreadable version both count as missing, and each logs the same line.
    EXPECT_EQ(CheckDiscoveryService(absent), DiscoveryCheck::Missing);
    ScriptedService unreadable;
    unreadable.versionKnown = false;
    EXPECT_EQ(CheckDiscoveryService(unreadable), DiscoveryCheck::Missing);
    EXPECT_EQ(log.Count("Apple Bonjour Service is not found or installed."), 2u);

    ScriptedService old;
    old.version = {1, 0, 4, 9};
    EXPECT_EQ(CheckDiscoveryService(old), DiscoveryCheck::TooOld);
    EXPECT_TRUE(log.Has("Apple Bonjour Service is too old 1.0.4.9"));

    ScriptedService stopped;
    stopped.state = 1;
    // State 1 makes the check start the service once, and the result is StartedOrTried even though
    // Start reports failure. State 2 counts as running, and no start is made.
    EXPECT_EQ(CheckDiscoveryService(stopped), DiscoveryCheck::StartedOrTried);
    EXPECT_EQ(stopped.starts, 1);
    ScriptedService running;
    EXPECT_EQ(CheckDiscoveryService(running), DiscoveryCheck::Running);
    EXPECT_EQ(running.starts, 0);
}

TEST(AvahiDiscoveryService, TheInstalledDaemonAndAMissingOne) {
    ServiceVersion version;
    // The version is read after the program name: "0.8" gives 0, 8 and build 0. A missing number
    // or a non-number fails.
    EXPECT_TRUE(AvahiDiscoveryService::ParseVersionLine("avahi-daemon 0.8\n", version));
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 8);
    EXPECT_EQ(version.build, 0);
    EXPECT_FALSE(AvahiDiscoveryService::ParseVersionLine("avahi-daemon\n", version));
    EXPECT_FALSE(AvahiDiscoveryService::ParseVersionLine("avahi-daemon x", version));

    // Needs the daemon installed where the default path points. Its state must be 1 or 2, and
    // Start is expected to return false.
    AvahiDiscoveryService installed;
    int state = -1;
    ASSERT_TRUE(installed.QueryState(state));
    EXPECT_TRUE(state == 1 || state == 2) << state;
    ServiceVersion daemonVersion;
    ASSERT_TRUE(installed.GetVersion(daemonVersion));
    EXPECT_FALSE(IsDiscoveryServiceTooOld(daemonVersion));
    EXPECT_FALSE(installed.Start());

    // A path that does not exist reports state 0 with success, which the check turns into Missing.
    AvahiDiscoveryService missing("/nonexistent/avahi-daemon");
    ASSERT_TRUE(missing.QueryState(state));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(CheckDiscoveryService(missing), DiscoveryCheck::Missing);
}

} // namespace
