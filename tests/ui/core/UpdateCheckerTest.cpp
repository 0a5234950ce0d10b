/*
 * Exercises the update path end to end: ParseVersionFile turning a downloaded VER/MIN/NEW/REL file
 * into an offer, HttpDownloader fetching from a python3 http.server child on loopback, and
 * UpdateChecker driven by scripted fakes. Each collaborator the checker takes has a fake here.
 * ManualWaits owns the clock and the stop flag, and ScriptedDownloader answers version and
 * installer requests. ScriptedUi records posted events and decides offers from another thread, and
 * RecordingRunner records installer launches. Each UpdateChecker test fills in the fakes' scripts
 * first, then calls Run or Start, and checks the recorded sleeps, URLs, events and runs
 * afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "ui/core/HttpAnswerReader.h"
#include "ui/core/HttpDownloader.h"
#include "ui/core/UpdateChecker.h"
#include "ui/core/VersionFile.h"

// Passed to posix_spawn so the python3 server inherits the test's environment.
extern char** environ;

namespace {

// Binary mode keeps CR LF and zero bytes exactly as given; the temporary stream flushes and closes
// at the end of the statement, before anything reads the file.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads the whole file back byte for byte, so a download can be compared with its source.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VersionFile, ParserCases) {
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("version.txt");
    // Each case pairs a file text with the expected result. The expectations pin the version
    // compared against to 920: VER=920 gives NoUpdate and VER=921 gives Optional. MIN=921 makes
    // VER=925 Mandatory, while MIN=920 leaves VER=921 Optional.
    struct Case {
        std::string text;
        VersionFileResult result;
        std::string fileName;
        std::string releaseNotes;
    } cases[] = {
        {"VER=921\r\nNEW=http://h/dl/Setup.exe\r\nREL=http://h/notes.html\r\n", VersionFileResult::Optional,
         "Setup.exe", "http://h/notes.html"},
        {"ver=921\nmin=920\nnew=http://h/a/b.exe\n", VersionFileResult::Optional, "b.exe", ""},
        {"VER=925\nMIN=921\nNEW=http://h/x.exe\n", VersionFileResult::Mandatory, "x.exe", ""},
        {"VER=920\nNEW=http://h/x.exe\n", VersionFileResult::NoUpdate, "x.exe", ""},
        {"VER=919abc\nNEW=http://h/x.exe\nVER=930\n", VersionFileResult::Optional, "x.exe", ""},
        {"VER=921\n", VersionFileResult::Unreadable, "", ""},
        {"NEW=http://h/x.exe\n", VersionFileResult::Unreadable, "", ""},
        {"VER=abc\nNEW=http://h/x.exe\n", VersionFileResult::Unreadable, "", ""},
        {"VER=921\nNEW=no-slash\n", VersionFileResult::Unreadable, "", ""},
        {"VE\n\nXYZ=1\nVER=921\nNEW=http://h/x.exe", VersionFileResult::Optional, "x.exe", ""},
    };
    // Keys match in any case, and the result follows a later VER=930 over an earlier VER line.
    // Lines without '=' and unknown keys are skipped, and a last line without a newline is still
    // read. A NEW value without '/' yields no file name, which makes the file Unreadable.
    for (const Case& c : cases) {
        WriteText(path, c.text);
        VersionFileOffer offer;
        EXPECT_EQ(ParseVersionFile(path, offer), c.result) << c.text;
        // File name and release notes are compared only for results other than Unreadable; the CR
        // LF case also shows that line endings never reach installerUrl.
        if (c.result != VersionFileResult::Unreadable) {
            EXPECT_EQ(offer.installerFileName, c.fileName) << c.text;
            EXPECT_EQ(offer.releaseNotesUrl, c.releaseNotes) << c.text;
            EXPECT_EQ(offer.installerUrl.find_first_of("\r\n"), std::string::npos);
        }
    }
    // The capture begins after the loop, so only the missing-file message is looked for.
    tpn_test::LogCapture log;
    VersionFileOffer offer;
    EXPECT_EQ(ParseVersionFile(folder.File("missing.txt"), offer), VersionFileResult::Unreadable);
    EXPECT_TRUE(log.Has("Could not open the downloaded version file"));
}

TEST(VersionFile, InstallerNamesThatLeaveTheFolderAreRefused) {
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("version.txt");
    for (const char* name : {"", ".", "..", "..\\..\\evil.exe", "C:evil.exe", "a<b", "a>b", "a\"b", "a|b", "a?b",
                             "a*b", "a\tb"}) {
        tpn_test::LogCapture log;
        const std::string url = std::string("http://h/") + name;
        WriteText(path, "VER=921\nNEW=" + url + "\n");
        VersionFileOffer offer;
        EXPECT_EQ(ParseVersionFile(path, offer), VersionFileResult::Unreadable) << name;
        EXPECT_TRUE(log.Has("Could not parse installer filename from URL <" + url + ">")) << name;
    }
    // Spaces, parentheses, dots and hyphens are still accepted.
    EXPECT_TRUE(IsSafeInstallerFileName("Setup-1.2 (x86).exe"));
}

// A python3 http.server serving one folder on a free loopback port.
class FileServer {
public:
    // Binding a probe socket to port 0 on loopback makes the kernel pick a free port, which
    // getsockname reads back; the probe is closed before python3 binds the same number. Server
    // output goes to /dev/null. Readiness is polled with a connect every 25 ms for up to 200
    // attempts, about 5 s, and ready stays false if the server never answers.
    explicit FileServer(const std::string& folder) {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::close(probe);
        const std::string portText = std::to_string(port);
        const char* argv[] = {"/usr/bin/python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
                              "--directory", folder.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // On spawn failure _pid is -1, which skips both the readiness loop and the destructor's
        // kill.
        if (posix_spawn(&_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int attempt = 0; attempt < 200 && _pid > 0; ++attempt) {
            const int socket = ConnectTcp("127.0.0.1", port, 1);
            if (socket >= 0) {
                ::close(socket);
                ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    // SIGTERM ends the server and waitpid reaps it so no zombie outlives the test.
    ~FileServer() {
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }

    uint16_t port = 0;
    bool ready = false;

private:
    pid_t _pid = -1;
};

TEST(HttpDownloader, DownloadsFromARealServerAndRefusesWhatItCannot) {
    tpn_test::TemporaryFolder served;
    tpn_test::TemporaryFolder target;
    // The pattern i*7 truncated to char covers every byte value, zero included, since 7 and 256
    // share no factor; any lost or altered byte shows in the comparison.
    std::string installer(300000, '\0');
    for (size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>(i * 7);
    WriteText(served.File("Setup.exe"), installer);
    FileServer server(served.Path());
    // ASSERT stops here when python3 did not come up, instead of failing every download below.
    ASSERT_TRUE(server.ready);

    HttpDownloader downloader;
    long error = 0;
    ASSERT_TRUE(downloader.Download(server.Url("Setup.exe"), target.File("Setup.exe"), error));
    EXPECT_EQ(ReadText(target.File("Setup.exe")), installer);

    // A folder without its slash is redirected to it.
    std::filesystem::create_directory(served.File("dir"));
    WriteText(served.File("dir/index.html"), "listing");
    ASSERT_TRUE(downloader.Download(server.Url("dir"), target.File("dir.html"), error));
    EXPECT_EQ(ReadText(target.File("dir.html")), "listing");

    // A 404 answer fails the download, reports the status in error and leaves no file at the
    // target.
    EXPECT_FALSE(downloader.Download(server.Url("missing.txt"), target.File("missing.txt"), error));
    EXPECT_EQ(error, 404);
    EXPECT_FALSE(std::filesystem::exists(target.File("missing.txt")));
    // Only plain http is handled, so an https address fails.
    EXPECT_FALSE(downloader.Download("https://127.0.0.1/x", target.File("x"), error));

    // A missing port defaults to 80 and a missing path to "/". Ports 0 and above 65535, user info,
    // an empty host, other schemes and a space in the path are refused. Fields are compared only
    // for valid addresses.
    struct UrlCase {
        const char* url;
        bool valid;
        const char* host;
        uint16_t port;
        const char* path;
    } urls[] = {
        {"http://host/a/b", true, "host", 80, "/a/b"},
        {"http://host:8080", true, "host", 8080, "/"},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:99999/", false, "", 0, ""},
        {"http://user@host/", false, "", 0, ""},
        {"http:///x", false, "", 0, ""},
        {"ftp://host/x", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
    };
    for (const UrlCase& c : urls) {
        HttpUrl parsed;
        ASSERT_EQ(ParseHttpUrl(c.url, parsed), c.valid) << c.url;
        if (c.valid) {
            EXPECT_EQ(parsed.host, c.host);
            EXPECT_EQ(parsed.port, c.port);
            EXPECT_EQ(parsed.path, c.path);
        }
    }
}

// Time moves only when the checker sleeps; every sleep is recorded.
class ManualWaits : public StoppableWaits {
public:
    // _now is atomic because the clock may be read from the checker's own thread after Start.
    uint64_t NowMs() const override { return _now.load(); }
    // A sleep after Stop returns false at once and is not recorded. Otherwise time moves by the
    // full amount and the waits stop once the clock passes stopAtMs. For example, with stopAtMs
    // 1000 and the clock at 1000, a 1 ms sleep is recorded, reaches 1001 and returns false.
    bool SleepFor(uint64_t ms) override {
        if (Stopped())
            return false;
        sleeps.push_back(ms);
        _now += ms;
        if (_now.load() > stopAtMs)
            Stop();
        return !Stopped();
    }
    std::vector<uint64_t> sleeps;
    uint64_t stopAtMs = UINT64_MAX;

private:
    std::atomic<uint64_t> _now{1000};
};

// Serves the scripted version files one per check (the last one again
// afterwards) and the installer when it exists.
class ScriptedDownloader : public UpdateDownloader {
public:
    // A version.txt address gets the next scripted file; versionCalls++ counts each check and the
    // min repeats the last entry, so {kCurrent} serves kCurrent on every check. Any other address
    // is the installer: written when installerPresent, otherwise a 404 with no file written.
    bool Download(const std::string& url, const std::string& path, long& error) override {
        urls.push_back(url);
        std::string contents;
        if (url.ends_with("/version.txt")) {
            contents = versionFiles[std::min(versionCalls++, versionFiles.size() - 1)];
        } else if (installerPresent) {
            contents = "installer";
        } else {
            error = 404;
            return false;
        }
        WriteText(path, contents);
        return true;
    }
    std::vector<std::string> versionFiles;
    size_t versionCalls = 0;
    bool installerPresent = true;
    std::vector<std::string> urls;
};

// Decides each offer as scripted, from another thread, when it is shown.
class ScriptedUi : public UpdateUi {
public:
    // Keeps the latest non-null request so ShowOffer can answer it; events posted without one
    // leave it in place.
    void PostEvent(int event, std::shared_ptr<UpdateRequest> request) override {
        events.push_back(event);
        if (request)
            _request = request;
    }
    // Decisions are consumed in order and sent from a detached thread, so Decide arrives while the
    // checker waits, as a user's answer would. The lambda holds its own copy of the shared_ptr,
    // which keeps the request alive even if _request is replaced. With no decisions left the offer
    // stays unanswered.
    void ShowOffer(bool mandatory) override {
        offers.push_back(mandatory);
        shown.fetch_add(1);
        if (decisions.empty())
            return; // nobody answers
        const bool accept = decisions.front();
        decisions.erase(decisions.begin());
        std::thread([request = _request, accept] { request->Decide(accept); }).detach();
    }
    std::vector<int> events;
    std::vector<bool> offers;
    std::vector<bool> decisions;
    std::atomic<int> shown{0};

private:
    std::shared_ptr<UpdateRequest> _request;
};

class RecordingRunner : public InstallerRunner {
public:
    // Reports success, so the checker goes on as though the installer started.
    bool Run(const std::string& installer, const std::string& folder) override {
        runs.push_back(installer + " in " + folder);
        return true;
    }
    std::vector<std::string> runs;
};

// Against 920, kOptional is newer with no minimum, kMandatory's MIN=925 is above it, and kCurrent
// is not newer.
constexpr const char* kOptional = "VER=921\nNEW=http://updates/dl/Setup.exe\nREL=http://updates/notes.html\n";
constexpr const char* kMandatory = "VER=930\nMIN=925\nNEW=http://updates/dl/Setup.exe\n";
constexpr const char* kCurrent = "VER=920\nNEW=http://updates/dl/Setup.exe\n";

class UpdateCheckerTest : public testing::Test {
protected:
    // _home is declared before _preferences, so it is constructed first and can name the key file.
    UpdateCheckerTest()
        : _preferences(std::make_unique<MemoryPreferenceStore>(),
                       std::make_unique<FileKeyDataProtector>(_home.File("key"))) {}

    // Every checker shares the fixture's downloader, UI, runner and preferences; only the waits
    // vary.
    std::unique_ptr<UpdateChecker> MakeChecker(StoppableWaits& waits) {
        return std::make_unique<UpdateChecker>("http://updates/updates/win/version.txt", Folder(), _downloader, _ui,
                                               _runner, _preferences, waits);
    }
    // Run returns only when the waits stop or the checker quits, so a test expecting neither sets
    // stopAtMs.
    void RunChecker() { MakeChecker(_waits)->Run(); }
    std::string Folder() const { return _home.File("cache/updates"); }

    tpn_test::TemporaryFolder _home;
    UserPreferences _preferences;
    ScriptedDownloader _downloader;
    ScriptedUi _ui;
    RecordingRunner _runner;
    ManualWaits _waits;
};

using namespace update_events;

TEST_F(UpdateCheckerTest, ChecksAfterTwoMinutesThenHourly) {
    _downloader.versionFiles = {kCurrent};
    // The clock starts at 1000, so the stop is at 10921000. One 120000 ms sleep reaches 121000,
    // and 36 sleeps of 300000 reach exactly 10921000, which is not past it. A 37th goes past,
    // giving 38 sleeps. Checks fall at 2 minutes and after every 12 short sleeps, 4 in all.
    _waits.stopAtMs = 1000 + 120000 + 3 * 3600000;
    RunChecker();
    ASSERT_GE(_waits.sleeps.size(), 2u);
    EXPECT_EQ(_waits.sleeps[0], 120000u);
    // Between checks the hour test sleeps 5 minutes at a time.
    for (size_t i = 1; i < _waits.sleeps.size(); ++i)
        EXPECT_EQ(_waits.sleeps[i], 300000u);
    EXPECT_EQ(_waits.sleeps.size(), 1u + 3 * 12 + 1); // the last one ends at the stop
    EXPECT_EQ(_downloader.urls.size(), 4u); // at 2 minutes, then every hour
    // kCurrent offers nothing newer, so no event is posted.
    EXPECT_TRUE(_ui.events.empty());
    // The update folder gets rwx for its owner and nothing for group or others.
    EXPECT_EQ(std::filesystem::status(Folder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(UpdateCheckerTest, DeclinedOptionalOfferStaysHiddenThisRunButAMandatoryOneShows) {
    // Check 1 shows the optional offer, which is declined, and check 2 gets the same offer and
    // shows nothing. Check 3 shows the mandatory one; declining it posts kQuit, which ends Run
    // without any stopAtMs.
    _downloader.versionFiles = {kOptional, kOptional, kMandatory};
    _ui.decisions = {false, false};
    RunChecker(); // ends by itself: the declined mandatory update quits
    EXPECT_EQ(_ui.offers, (std::vector<bool>{false, true}));
    EXPECT_EQ(_ui.events, (std::vector<int>{kOptionalOffer, kHideForUpgrade, kRestoreAfterDecline, kMandatoryOffer,
                                            kHideForUpgrade, kQuit}));
    EXPECT_TRUE(_runner.runs.empty());
    EXPECT_EQ(_downloader.versionCalls, 3u);
}

TEST_F(UpdateCheckerTest, AcceptedOfferRunsTheDownloadedInstallerOrItsAddress) {
    for (bool installerPresent : {true, false}) {
        ScriptedDownloader downloader;
        downloader.versionFiles = {kOptional};
        downloader.installerPresent = installerPresent;
        ScriptedUi ui;
        ui.decisions = {true};
        RecordingRunner runner;
        ManualWaits waits;
        tpn_test::LogCapture log;
        // Fresh fakes for each pass keep the first pass's recordings out of the second;
        // preferences and folder are shared.
        UpdateChecker("http://updates/updates/win/version.txt", Folder(), downloader, ui, runner, _preferences, waits)
            .Run();
        EXPECT_EQ(ui.events, (std::vector<int>{kOptionalOffer, kHideForUpgrade, kQuit}));
        // Without a downloaded installer the runner receives the NEW address itself, and the
        // logged error is the scripted 404 written in hexadecimal, 0x194.
        const std::string installer = installerPresent ? Folder() + "/Setup.exe" : "http://updates/dl/Setup.exe";
        EXPECT_EQ(runner.runs, std::vector<std::string>{installer + " in " + Folder()});
        EXPECT_TRUE(log.Has("Upgrading with <" + installer + ">."));
        EXPECT_EQ(log.Count("URLDownloadToFile <http://updates/dl/Setup.exe> <" + Folder() +
                            "/Setup.exe> failed with error 0x194."),
                  installerPresent ? 0u : 1u);
    }
}

TEST_F(UpdateCheckerTest, HiddenOptionalUpdatesAreNotOffered) {
    // With this preference the optional offer posts no event, while checks still happen at 2
    // minutes, 1 hour and 2 hours: 3 version downloads.
    ASSERT_TRUE(_preferences.SetIntValue(u"Hide Optional Updates", 1));
    _downloader.versionFiles = {kOptional};
    _waits.stopAtMs = 1000 + 120000 + 2 * 3600000;
    RunChecker();
    EXPECT_TRUE(_ui.events.empty());
    EXPECT_EQ(_downloader.versionCalls, 3u);
}

TEST_F(UpdateCheckerTest, StopEndsEveryWait) {
    {
        // In the first two minutes, on the real clock.
        StoppableWaits waits;
        // Stop comes within the two-minute first wait on the real clock, and no download has
        // happened.
        auto checker = MakeChecker(waits);
        checker->Start();
        checker->Stop();
        EXPECT_TRUE(_downloader.urls.empty());
    }
    {
        // While the offer waits for a user who never answers.
        _downloader.versionFiles = {kMandatory};
        ManualWaits waits;
        auto checker = MakeChecker(waits);
        checker->Start();
        for (int i = 0; i < 5000 && _ui.shown.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(_ui.shown.load(), 1);
        checker->Stop();
        EXPECT_TRUE(_runner.runs.empty());
    }
}

} // namespace
