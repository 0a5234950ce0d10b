// The desktop program end to end, on the display and in the X11 prefix that
// desktop-login-e2e.sh prepared: the launcher in an installation folder of
// the test's own with the peer program beside it, a user of its own whose
// config.xml names the prosody of the fixture, a stand-in connection server
// and a STUN responder on loopback. xdotool types into the dialog and
// clicks the tray icon; the window driver reads and sets the dialog's
// controls, answers the tray menu and sends commands; screenshots go to the
// build tree's screenshots folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ConnectionServer.h"
#include "XmppTestSupport.h"
#include "config/ConfigTestHome.h"
#include "nat/StunResponder.h"
#include "persistence/UserPreferences.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDialogTitle = "Vizirivo Zivav - Sign In";
constexpr const char* kPassword = "secret1";
// The login dialog's controls.
constexpr int kNameBox = 1012;
constexpr int kPasswordBox = 1013;
constexpr int kAutologonBox = 1014;
constexpr int kStatusLine = 1040;
constexpr int kOkButton = 1;

// Runs a shell command; its standard output, trailing line feeds cut.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds bound = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

// The X window of a visible top-level window titled exactly title, or "".
std::string VisibleWindow(const std::string& title)
{
    return Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
}

std::string Text(int id)
{
    BuiltInStringSource texts;
    return desktop::ToUtf8(LoadResourceString(texts, id));
}

void Screenshot(const std::string& name)
{
    fs::create_directories(TPN_SCREENSHOT_FOLDER);
    EXPECT_TRUE(Shell(std::string("import -window root '") + TPN_SCREENSHOT_FOLDER + "/" + name + "'"));
}

// The launcher as a child process.
class ProgramRun {
public:
    ProgramRun(const std::string& launcher, const std::string& log)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(launcher.c_str()), nullptr};
        EXPECT_EQ(0, posix_spawn(&_pid, launcher.c_str(), &actions, nullptr, argv, environ));
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramRun()
    {
        if (_pid > 0 && !Ended(0s))
            ::kill(_pid, SIGKILL), Ended(5s);
    }
    // True once the program ended within bound; its status in status.
    bool Ended(std::chrono::seconds bound)
    {
        return WaitUntil(
            [this] {
                if (_status >= 0)
                    return true;
                int raw = 0;
                if (::waitpid(_pid, &raw, WNOHANG) == _pid)
                    _status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return _status >= 0;
            },
            bound);
    }
    int status() const { return _status; }

private:
    pid_t _pid = -1;
    int _status = -1;
};

class DesktopLoginE2e : public ::testing::Test {
protected:
    DesktopLoginE2e() : _sharedPrefix(std::getenv("WINEPREFIX"))
    {
        // The user's own prefix path is the shared X11 prefix.
        fs::create_directories(_home.DataFolder());
        fs::create_directory_symlink(_sharedPrefix, _home.DataFile("wine"));

        ServerOptions options;
        options.tls = false;
        _server = std::make_unique<ConnectionServer>(options);
        std::string error;
        EXPECT_TRUE(_server->Start(error)) << error;
        config_test::WriteFile(
            _home.DataFile("config.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConfigXml><CommonConfig><StunServer>"
            "<Name1>127.0.0.1</Name1><Name2>127.0.0.2</Name2><Port1>" +
                std::to_string(_stun.Port1()) + "</Port1><Port2>" + std::to_string(_stun.Port2()) +
                "</Port2></StunServer><ConnectionServer><Name>127.0.0.1</Name><UdpPort>" +
                std::to_string(_server->GetUdpPort()) + "</UdpPort><TcpPort>" + std::to_string(_server->GetTcpPort()) +
                "</TcpPort></ConnectionServer><XmppServer><Name>127.0.0.1</Name><Port>" +
                std::to_string(xmpp_test::Prosody().port) +
                "</Port><Domain>localhost</Domain></XmppServer></CommonConfig><ClientConfig><TlsEnabled>false"
                "</TlsEnabled></ClientConfig></ConfigXml>");

        _account = xmpp_test::FreshAccountName();
        xmpp_test::RegisterAccount(_account, kPassword);
        fs::create_directories(_home.File("music"));
        fs::copy_file(TPN_SONG_FILE, _home.File("music/song.mp3"));
        _preferences = std::make_unique<UserPreferences>();
        EXPECT_TRUE(_preferences->SetUtf8StringValue(u"Peer Location", TpnUtf8String("E2e")));
        EXPECT_TRUE(_preferences->SetIntValue(u"Files Sharing", 0));
        EXPECT_TRUE(_preferences->SetNewSharedFolders({TpnFilePath::FromNative(_home.File("music"))}));

        // The installation: the launcher, the program, res.dll, the peer and
        // its decoder library, as the build puts them in the program's folder.
        fs::create_directories(Installation());
        for (const char* name :
             {"VizirivoZivav.exe", "VizirivoZivav.exe.so", "res.dll", "ZezuzodaRoro", "libMfAudioDecoder.so"})
            fs::copy_file(fs::path(TPN_DESKTOP_FOLDER) / name, fs::path(Installation()) / name);
    }
    ~DesktopLoginE2e() override
    {
        if (pid_t left = peer_process::FindRunningPeer(peer_process::PeerProgramPath(Installation())))
            ::kill(left, SIGKILL);
        _server->Stop();
    }

    std::string Installation() const { return _home.File("install"); }
    std::string Launcher() const { return Installation() + "/VizirivoZivav.exe"; }
    std::string ProgramLog() const { return _home.File("program.log"); }
    std::string DesktopLog() const { return config_test::ReadFile(_home.DataFile("VizirivoZivav.log")); }
    int Int(const char16_t* key) { return desktop::ReadIntPreference(*_preferences, key, -1); }
    pid_t Peer() const { return peer_process::FindRunningPeer(peer_process::PeerProgramPath(Installation())); }

    // The peer of this user answers "/stats" on the port it stored.
    bool PeerAnswersStats()
    {
        return WaitUntil([this] {
            if (Int(u"HTTP Port") <= 0)
                return false;
            PeerControlClient client(*_preferences, 0);
            return client.QueryPeerStats() != nullptr;
        });
    }

    // Types into the focused control of the dialog (the password box when
    // no password is stored), then the name box one control back.
    void TypeNameAndPassword(const std::string& window, const std::string& name, const std::string& password)
    {
        EXPECT_TRUE(Shell("xdotool windowactivate --sync " + window + " 2>/dev/null || xdotool windowfocus " + window));
        EXPECT_TRUE(Shell("xdotool type --delay 30 '" + password + "'"));
        EXPECT_TRUE(Shell("xdotool key shift+Tab"));
        EXPECT_TRUE(Shell("xdotool key ctrl+a BackSpace"));
        EXPECT_TRUE(Shell("xdotool type --delay 30 '" + name + "'"));
    }

    // Runs the window driver in the program's (the shared) prefix; its
    // output, line by line.
    std::string Driver(const std::string& arguments) const
    {
        const char* loader = std::getenv("WINELOADER");
        return Output("WINEPREFIX='" + _sharedPrefix + "' " + (loader ? loader : "/usr/lib/wine/wine64") + " '" +
                      TPN_WINDOW_DRIVER + "' " + arguments + " </dev/null 2>/dev/null | tr -d '\\r'");
    }

    // A control of the login dialog, through the window driver.
    std::string DialogDriver(const std::string& command, int control, const std::string& value = "") const
    {
        return Driver(command + " '" + kDialogTitle + "' " + std::to_string(control) +
                      (value.empty() ? "" : " '" + value + "'"));
    }

    // Opens the tray menu with a right click on the icon in Wine's tray window.
    void OpenTrayMenu()
    {
        const std::string tray = Output("xdotool search --name 'Wine System Tray' 2>/dev/null | head -n 1");
        ASSERT_FALSE(tray.empty()) << "no tray window";
        EXPECT_TRUE(Shell("xdotool mousemove --window " + tray + " 10 10 click 3"));
        std::this_thread::sleep_for(1500ms);
    }

    const std::string _sharedPrefix;
    config_test::ConfigTestHome _home;
    tpn_test::StunResponder _stun;
    std::unique_ptr<ConnectionServer> _server;
    std::unique_ptr<UserPreferences> _preferences;
    std::string _account;
};

TEST_F(DesktopLoginE2e, ALoginStartsThePeerTheMenuEndsTheProgramAndALogoutAsksAgain)
{
    // 1. The login dialog; the user types and presses Enter.
    {
        ProgramRun program(Launcher(), ProgramLog());
        ASSERT_TRUE(WaitUntil([] { return !VisibleWindow(kDialogTitle).empty(); }, 120s))
            << config_test::ReadFile(ProgramLog()) << DesktopLog();
        EXPECT_FALSE(Output("xdotool search --name 'Wine System Tray' 2>/dev/null").empty()) << "the tray icon";
        TypeNameAndPassword(VisibleWindow(kDialogTitle), _account, kPassword);
        Screenshot("desktop_login_1_typed.png");
        EXPECT_EQ(_account, DialogDriver("text", kNameBox));
        EXPECT_EQ("1", DialogDriver("check", kAutologonBox)) << "automatic logins are offered";
        EXPECT_TRUE(Shell("xdotool key Return"));
        EXPECT_TRUE(WaitUntil([] { return VisibleWindow(kDialogTitle).empty(); })) << DesktopLog();
        EXPECT_TRUE(PeerAnswersStats()) << DesktopLog();
        EXPECT_EQ(1, Int(u"Account Autologon"));

        // 2. The tray menu; its last line ends the program and the peer.
        OpenTrayMenu();
        Screenshot("desktop_login_2_tray_menu.png");
        // Logged in: logging in is grey, logging out the default. Wine 8
        // hands no process the menu of another (the lines are then checked
        // on the screenshot and in-process under the null driver).
        const std::string lines = Text(371) + "|1|0\n" + Text(372) + "|0|1\n-\n" + Text(368) + "|0|0\n" +
                                  Text(369) + "|0|0\n" + Text(370) + "|0|0\n";
        const std::string menu = Driver("menu up return");
        EXPECT_TRUE(menu == lines + "answered" || menu == "answered") << menu;
        ASSERT_TRUE(program.Ended(60s));
        EXPECT_EQ(0, program.status());
        EXPECT_TRUE(WaitUntil([this] { return Peer() == 0; }, 10s));
        EXPECT_NE(std::string::npos, DesktopLog().find("Exiting _gracefulPeerShutdown()"));
    }

    // 3. A second start logs in by itself; a third ends the second.
    {
        ProgramRun second(Launcher(), ProgramLog());
        EXPECT_TRUE(WaitUntil([this] { return Peer() != 0; }, 120s)) << DesktopLog();
        EXPECT_TRUE(PeerAnswersStats());
        EXPECT_TRUE(VisibleWindow(kDialogTitle).empty());
        ProgramRun third(Launcher(), ProgramLog());
        ASSERT_TRUE(second.Ended(60s));
        EXPECT_EQ(0, second.status());

        // 4. Logging out (command 139) stops the peer, forgets the password
        // and shows the dialog with an empty password box; a wrong password
        // is refused.
        ASSERT_TRUE(WaitUntil([this] { return Peer() != 0; }, 60s)) << config_test::ReadFile(ProgramLog());
        EXPECT_EQ("", Driver("command 'Vizirivo Zivav Tray' 139"));
        EXPECT_TRUE(WaitUntil([] { return !VisibleWindow(kDialogTitle).empty(); })) << DesktopLog();
        EXPECT_TRUE(WaitUntil([this] { return Peer() == 0; }, 20s));
        EXPECT_EQ(0, Int(u"Account Autologon"));
        EXPECT_TRUE(desktop::ReadStoredPassword(*_preferences).empty());
        EXPECT_EQ(_account, DialogDriver("text", kNameBox));
        EXPECT_EQ("", DialogDriver("text", kPasswordBox));
        DialogDriver("set-text", kPasswordBox, "wrong-password");
        DialogDriver("click", kOkButton);
        EXPECT_TRUE(WaitUntil([this] { return DialogDriver("text", kStatusLine) == Text(332); })) << DesktopLog();
        std::this_thread::sleep_for(1s);
        Screenshot("desktop_login_3_wrong_password.png");
        EXPECT_FALSE(VisibleWindow(kDialogTitle).empty());
        EXPECT_TRUE(Shell("xdotool search --name 'Vizirivo Zivav Tray' >/dev/null"));
    }
}

} // namespace
