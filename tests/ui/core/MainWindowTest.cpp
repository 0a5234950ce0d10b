// The main window's event machine on the test loop, without a server: the
// event table, the tray, the timers, the back-off, power and session
// notices, and the start of the peer after a login.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "config/LogSetup.h"
#include "foundation/TpnLog.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "ui/core/ImmediateProcessEnd.h"
#include "ui/core/AccountSession.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/LoginDlg.h"

namespace desktop_test {
namespace {

using tpn_test::LogCapture;

// Each case gets a fresh harness whose settings reach no server. Logins are made with
// `LogInWithoutServer`.
class MainWindowTest : public ::testing::Test {
protected:
    bool Posted(int event) const
    {
        const std::vector<int> events = h.windows.AppEvents();
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    DesktopHarness h{NoServerSettings()};
};

TEST_F(MainWindowTest, TheFirstRunSwitchesAutostartOnAndStartShowsTheLogin)
{
    // An empty "Peer Location" makes this run a first run. The next check shows that a first run
    // turns on autostart.
    h.SetString(u"Peer Location", "");
    MainWindow& main = h.Start();
    EXPECT_TRUE(main.FirstRun());
    EXPECT_TRUE(h.home.Config().IsAutoStartEnabled());
    EXPECT_TRUE(h.shell.trayShown);
    h.RunPending();
    EXPECT_EQ(std::vector<int>{APP_EVENT_SHOW_LOGIN}, h.windows.AppEvents());
    EXPECT_TRUE(h.LoginView().visible) << "no stored password: a manual login";
    EXPECT_FALSE(main.AutoLoginPending());
}

TEST_F(MainWindowTest, AKnownLocationIsNoFirstRun)
{
    // The harness's default location counts as known, so autostart is left off.
    EXPECT_FALSE(h.Start().FirstRun());
    EXPECT_FALSE(h.home.Config().IsAutoStartEnabled());
}

TEST_F(MainWindowTest, TrayMenuStates)
{
    // Without a session, logged out, logged in: (grey, default) of "log in" and "log out".
    MainWindow main(h.context);
    h.main.reset();
    // Checks the fixed six-item layout, then returns whether the log-in item (0) and the log-out
    // item (1) are grey and whether each is the default.
    auto states = [](const std::vector<TrayMenuItem>& menu) {
        EXPECT_EQ(6u, menu.size());
        EXPECT_TRUE(menu[2].IsSeparator());
        EXPECT_EQ(APP_EVENT_SUPPORT_REQUEST, menu[3].command);
        EXPECT_EQ(APP_EVENT_RESTART_PEER, menu[4].command);
        EXPECT_EQ(APP_EVENT_QUIT, menu[5].command);
        return std::vector<bool>{menu[0].grey, menu[0].isDefault, menu[1].grey, menu[1].isDefault};
    };
    // Without a session, log in is enabled but is not the default, and log out is grey.
    EXPECT_EQ((std::vector<bool>{false, false, true, false}), states(main.TrayMenu()));
    h.Start();
    EXPECT_EQ((std::vector<bool>{false, true, true, false}), states(h.main->TrayMenu()));
    h.LogInWithoutServer();
    // Logged in, the states swap: log in is grey and log out is the default.
    EXPECT_EQ((std::vector<bool>{true, false, false, true}), states(h.main->TrayMenu()));
    h.main->OnTrayNotify(kRightButtonDown);
    EXPECT_EQ(6u, h.shell.menu.size());
}

TEST_F(MainWindowTest, SettingsEventsDoNothingLoggedOut)
{
    h.Start();
    h.RunPending();
    // While logged out, none of the three settings events creates its dialog.
    for (int event : {APP_EVENT_COMPUTER_SETTINGS, APP_EVENT_SHARING_SETTINGS, APP_EVENT_ACCOUNT_SETTINGS})
        h.main->OnAppEvent(event, 0);
    EXPECT_EQ(0, h.views.created[DesktopDialog::ComputerSettings]);
    EXPECT_EQ(0, h.views.created[DesktopDialog::SharingSettings]);
    EXPECT_EQ(0, h.views.created[DesktopDialog::AccountSettings]);
    h.LogInWithoutServer();
    h.main->OnAppEvent(APP_EVENT_ACCOUNT_SETTINGS, 0);
    // The second event shows the existing account settings dialog again instead of building
    // another one.
    h.main->OnAppEvent(APP_EVENT_ACCOUNT_SETTINGS, 0);
    EXPECT_EQ(1, h.views.created[DesktopDialog::AccountSettings]) << "made once, shown again";
}

TEST_F(MainWindowTest, LogoutStopsThePeerForgetsTheAutomaticLoginAndShowsTheLogin)
{
    h.Start();
    h.RunPending();
    h.LogInWithoutServer();
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Account Autologon", 1));
    h.windows.dispatched.clear();
    h.main->OnAppEvent(APP_EVENT_LOGOUT, 0);
    EXPECT_FALSE(h.LoggedIn());
    // A logout resets automatic login to 0 and clears the stored password.
    EXPECT_EQ(0, h.Int(u"Account Autologon"));
    EXPECT_EQ("", h.StoredPassword());
    h.RunPending();
    // The peer stop is posted before the login is shown.
    EXPECT_EQ((std::vector<int>{APP_EVENT_STOP_PEER, APP_EVENT_SHOW_LOGIN}), h.windows.AppEvents());
    EXPECT_EQ(1, h.peer.shutdownThreads);
    EXPECT_TRUE(h.LoginView().visible);
}

TEST_F(MainWindowTest, SupportRequestIsModalLoggedOutAndTheSessionsOwnLoggedIn)
{
    h.Start();
    h.main->OnAppEvent(APP_EVENT_SUPPORT_REQUEST, 0);
    // While logged out, the support request opens modally. While logged in, the session shows it
    // and the modal count stays at 1.
    EXPECT_EQ(1, h.dialogs.modalSupportRequests);
    h.LogInWithoutServer();
    h.main->OnAppEvent(APP_EVENT_SUPPORT_REQUEST, 0);
    EXPECT_EQ(1, h.dialogs.supportRequestsShown);
    EXPECT_EQ(1, h.dialogs.modalSupportRequests);
}

TEST_F(MainWindowTest, QuitRemovesTheTrayLogsOutStopsThePeerAndEndsWithZero)
{
    h.Start();
    h.LogInWithoutServer();
    // The quit message posts `APP_EVENT_QUIT` as its last event. It removes the tray, logs out,
    // shuts the peer down once and ends the process with code 0.
    ASSERT_TRUE(h.main->HandleMessage(WM_INSTANCE_QUIT, 0, 0));
    h.RunPending();
    EXPECT_EQ(APP_EVENT_QUIT, h.windows.AppEvents().back());
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_EQ(1, h.peer.shutdowns);
    EXPECT_EQ(std::vector<int>{0}, h.processEnd.exitCodes);
}

TEST_F(MainWindowTest, UpgradeEventsNeedTheirRequest)
{
    LogCapture log;
    h.Start();
    h.main->OnAppEvent(APP_EVENT_OPTIONAL_UPGRADE, 0);
    // Without a request (parameter 0), the optional upgrade only logs an assertion naming
    // `optParam`.
    EXPECT_TRUE(log.Has(LogCapture::Assertion("optParam")));
    EXPECT_TRUE(h.dialogs.upgrades.empty());
    h.main->OnAppEvent(APP_EVENT_MANDATORY_UPGRADE, 42);
    ASSERT_EQ(1u, h.dialogs.upgrades.size());
    // The mandatory upgrade is recorded with true in `first` and its parameter, 42, in `second`.
    EXPECT_TRUE(h.dialogs.upgrades[0].first);
    EXPECT_EQ(42, h.dialogs.upgrades[0].second);
    // Neither of these other two event numbers shows an upgrade.
    h.main->OnAppEvent(129, 0);
    h.main->OnAppEvent(146, 0);
    EXPECT_EQ(1u, h.dialogs.upgrades.size());
}

TEST_F(MainWindowTest, RestartAsksFirstAndResetsTheData)
{
    h.Start();
    // Answers are used in order: Cancel for the first question, OK for the second.
    h.boxes.answers = {kAnswerCancel, kAnswerOk};
    h.main->OnAppEvent(APP_EVENT_RESTART_PEER, 0);
    EXPECT_TRUE(h.peer.restarts.empty());
    h.main->OnAppEvent(APP_EVENT_RESTART_PEER, 0);
    EXPECT_EQ(std::vector<bool>{true}, h.peer.restarts);
    // Only the confirmed restart happens, and it deletes the peer's data.
    EXPECT_EQ(h.Text(316), h.boxes.shown.at(0).text);
}

TEST_F(MainWindowTest, TrayClicksAndTimerThree)
{
    h.Start();
    h.RunPending();
    h.windows.dispatched.clear();
    // While logged out, a left click and the show-buddies timer each post a show-login event.
    h.main->OnTrayNotify(kLeftButtonDown);
    h.main->OnTimer(TIMER_SHOW_BUDDIES);
    h.RunPending();
    EXPECT_EQ((std::vector<int>{APP_EVENT_SHOW_LOGIN, APP_EVENT_SHOW_LOGIN}), h.windows.AppEvents());
    h.LogInWithoutServer();
    h.main->OnTrayNotify(kLeftButtonDown);
    // The timer is set here so the check below can see that firing it also removes it.
    h.windows.SetTimer(DesktopWindow::Main, TIMER_SHOW_BUDDIES, 500);
    h.main->OnTimer(TIMER_SHOW_BUDDIES);
    // While logged in, the click and the timer each pop up the buddy list.
    EXPECT_EQ(2, h.buddyList.popUps);
    EXPECT_FALSE(h.windows.Timer(DesktopWindow::Main, TIMER_SHOW_BUDDIES));
}

TEST_F(MainWindowTest, ConnectionLossWaitsTheBackoffThenLogsInAutomatically)
{
    h.Start();
    h.RunPending();
    h.LogInWithoutServer();
    // A connection loss while logged in logs out, hides the tray and arms the relogin wait.
    h.main->OnConnectionStatus();
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_EQ(15000u, h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN));
    // A second report inside the wait is ignored entirely.
    h.windows.KillTimer(DesktopWindow::Main, TIMER_RELOGIN);
    const int removes = h.shell.removes;
    h.main->OnConnectionStatus();
    EXPECT_FALSE(h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN));
    EXPECT_EQ(removes, h.shell.removes);

    h.windows.dispatched.clear();
    // The end of the wait shows the tray and posts one automatic login, which is then marked
    // pending.
    h.main->OnTimer(TIMER_RELOGIN);
    EXPECT_TRUE(h.shell.trayShown);
    h.RunPending();
    EXPECT_EQ(std::vector<int>{APP_EVENT_AUTO_LOGIN}, h.windows.AppEvents());
    EXPECT_TRUE(h.main->AutoLoginPending());
}

TEST_F(MainWindowTest, PowerAndConsoleNotices)
{
    LogCapture log;
    h.Start();
    h.RunPending();
    h.windows.dispatched.clear();
    // A suspend hides the tray and shuts the peer down once.
    h.main->OnPowerBroadcast(kPowerSuspend);
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_EQ(1, h.peer.shutdowns);
    for (int resume : {kPowerResumeCritical, kPowerResumeSuspend, kPowerResumeAutomatic})
        h.main->OnPowerBroadcast(resume);
    h.main->OnSessionChange(kConsoleConnect, 3);
    h.main->OnSessionChange(kConsoleDisconnect, 3);
    h.main->OnSessionChange(5, 3);
    // Over three resumes and two console notices, one more shutdown happens, and the unknown
    // notice (5) adds nothing to the checks here.
    EXPECT_EQ(2, h.peer.shutdowns);
    EXPECT_TRUE(log.Has("Console connection - restarting login sequence for session 3"));
    EXPECT_TRUE(log.Has("Console disconnection - starting graceful shutdown for session 3"));
    h.RunPending();
    size_t statuses = 0;
    for (const WindowMessageRecord& record : h.windows.dispatched)
        statuses += record.message == WM_CONNECTION_STATUS;
    // Connection statuses are counted across all the notices above: four in total.
    EXPECT_EQ(4u, statuses);
}

TEST_F(MainWindowTest, StartPeerAfterLoginChecksTheAccountLocationAndSharing)
{
    LogCapture log;
    h.SetString(u"Peer Location", "");
    h.Start();
    h.RunPending();
    // Takes every queued message with no wait. Each app event gives its number; any other message
    // counts as 0.
    auto startAndCollect = [&] {
        h.windows.dispatched.clear();
        h.main->StartPeerAfterLogin();
        WindowMessageRecord record{};
        std::vector<int> events;
        while (h.windows.Take(record, std::chrono::milliseconds(0)))
            events.push_back(record.message == WM_APP_EVENT ? static_cast<int>(record.wParam) : 0);
        return events;
    };
    EXPECT_EQ(std::vector<int>{APP_EVENT_SHOW_LOGIN}, startAndCollect()) << "logged out";

    // The session says it is logged in, but nothing is stored yet. The checks fail with an
    // assertion and send the user back to the login.
    h.main->Session()->OnLoggedIn("anna", u"anna", "secret1", u"secret1");
    EXPECT_EQ(std::vector<int>{APP_EVENT_SHOW_LOGIN}, startAndCollect()) << "no name or password";
    EXPECT_TRUE(log.Has(LogCapture::Assertion("!screenName.isEmpty() && !password.isEmpty() && !location.isEmpty()")));

    h.SetString(u"Account Name", "anna");
    ASSERT_TRUE(h.Preferences().SetEncryptedString(TpnUtf8String("secret1")));
    // With a stored name and password but an empty location, the user is sent to computer
    // settings.
    EXPECT_EQ(std::vector<int>{APP_EVENT_COMPUTER_SETTINGS}, startAndCollect()) << "no location";

    h.SetString(u"Peer Location", "Home");
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Files Sharing", 5));
    EXPECT_EQ(std::vector<int>{APP_EVENT_SHARING_SETTINGS}, startAndCollect()) << "no folders";
    // Sharing value 5 with no shared folder sends the user to sharing settings, resets the value
    // to 0 and does not start the peer.
    EXPECT_EQ(0, h.Int(u"Files Sharing"));
    EXPECT_EQ(0, h.peer.starts);

    ASSERT_TRUE(h.Preferences().SetNewSharedFolders({TpnFilePath::FromNative("/m/Music")}));
    // With a folder, nothing is posted. The tutorial is shown once, since this is a first run,
    // then the peer starts and the first run ends.
    EXPECT_TRUE(startAndCollect().empty());
    EXPECT_EQ(1, h.dialogs.tutorials) << "the first run shows the tutorial before the peer starts";
    EXPECT_EQ(1, h.peer.starts);
    EXPECT_FALSE(h.main->FirstRun());
    (void)startAndCollect();
    EXPECT_EQ(1, h.dialogs.tutorials);
    EXPECT_EQ(2, h.peer.starts);
}

TEST_F(MainWindowTest, PeerEventsReachTheBuddyListAndAnAuthenticationErrorLogsOut)
{
    h.Start();
    h.RunPending();
    h.LogInWithoutServer();
    ASSERT_NE(nullptr, h.peer.events);
    h.windows.dispatched.clear();
    // The events come from another thread, as they would from a peer subscription.
    std::thread subscription([&] {
        h.peer.events->OnConnecting();
        h.peer.events->OnSubscribed();
        h.peer.events->OnPeerOnline();
        h.peer.events->OnArtistPlayed("Someone");
        h.peer.events->OnAuthenticationError();
    });
    subscription.join();
    h.RunPending();
    std::vector<uint32_t> toBuddyList;
    for (const WindowMessageRecord& record : h.windows.dispatched) {
        if (record.window == DesktopWindow::BuddyList) {
            toBuddyList.push_back(record.message);
            // Each message for the buddy list carries its own id as `wParam`.
            EXPECT_EQ(record.message, record.wParam);
        }
    }
    // The played-artist event reaches neither the buddy list nor the app events. The
    // authentication error posts a logout first.
    EXPECT_EQ((std::vector<uint32_t>{WM_PEER_CONNECTING, WM_PEER_SUBSCRIBED, WM_PEER_ONLINE}), toBuddyList);
    EXPECT_EQ(APP_EVENT_LOGOUT, h.windows.AppEvents().at(0));
    EXPECT_FALSE(h.LoggedIn());
}

TEST_F(MainWindowTest, HideAllAndRestore)
{
    h.Start();
    h.RunPending();
    h.main->OnAppEvent(APP_EVENT_HIDE_ALL, 0);
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_FALSE(h.LoginView().visible);
    // Restore brings back both the tray and the login dialog that hiding removed.
    h.main->OnAppEvent(APP_EVENT_RESTORE, 0);
    EXPECT_TRUE(h.shell.trayShown);
    EXPECT_TRUE(h.LoginView().visible);
}

} // namespace
} // namespace desktop_test

namespace desktop_test {
namespace {

TEST(ImmediateProcessEnd, WritesTheLogAndSkipsTheExitHandlers)
{
    tpn_test::TemporaryFolder folder;
    const std::string logFile = folder.File("end.log");
    // The block runs in a child process. The `^$` pattern requires empty stderr, so the `atexit`
    // handler's line must never print. The parent then reads the log file and finds the record
    // written before the process ended.
    EXPECT_EXIT(
        {
            (void)AddRollingLogFile(logFile, folder.File("end.%i.log"), kMaxLogFileSize);
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            TPN_LOG(TPN_INFO, "the last record");
            ImmediateProcessEnd().EndProcess(0);
        },
        ::testing::ExitedWithCode(0), "^$");
    std::ifstream log(logFile);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("the last record"));
}

} // namespace
} // namespace desktop_test
