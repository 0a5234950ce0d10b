// Logins and new accounts end to end: the login dialog and the first
// set-up page on the test loop, the real XMPP worker, the fixture's prosody
// (or one of the case's own, or nothing listening at all).
#include <gtest/gtest.h>

#include <unistd.h>

#include "DesktopHarness.h"
#include "ProsodyHarness.h"
#include "TcpRelay.h"
#include "network/LoopbackSockets.h"
#include "support/BrokenPipeAction.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "ui/core/AccountSession.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/LoginDlg.h"

#include <thread>

namespace desktop_test {
namespace {

using xmpp_test::FreshAccountName;
using xmpp_test::RegisterAccount;
using xmpp_test::XmppSettings;

// Every account these cases register uses this password, so logging in with it is expected to
// succeed and logging in with any other string is expected to be refused.
constexpr const char* kPassword = "secret-pw";

// A linear search over the posted app events that stops at the first match. An empty list gives
// false, and repeated events make no difference.
bool Has(const std::vector<int>& events, int event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Types into the shown login dialog and presses OK.
void LoginByHand(DesktopHarness& h, const std::string& name, const std::string& password, bool remember)
{
    // Writes the fields as a user would and presses OK, so the name goes through the dialog's own
    // handling. The first case shows that surrounding spaces are dropped. `remember` drives the
    // box that decides the stored "Account Autologon" value.
    LoginDlg& login = h.main->Login();
    login.nameText = desktop::ToUtf16(name);
    login.passwordText = desktop::ToUtf16(password);
    login.rememberBox = remember;
    login.OnOK();
}

// Started with the login dialog shown by hand.
void StartManual(DesktopHarness& h)
{
    // `RunPending` lets the show-login event queued by `Start` reach the dialog before the checks.
    // A failed ASSERT here returns only from this helper, not from the calling case.
    h.Start();
    h.RunPending();
    ASSERT_TRUE(h.LoginView().visible);
    ASSERT_TRUE(h.main->Login().Busy());
}

// Stored credentials with automatic login on.
void StoreAccount(DesktopHarness& h, const std::string& name, const std::string& password)
{
    // Leaves a name, an encrypted password and "Account Autologon" set to 1, so `Start` logs in
    // without the dialog.
    h.SetString(u"Account Name", name);
    ASSERT_TRUE(h.Preferences().SetEncryptedString(TpnUtf8String(password)));
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Account Autologon", 1));
}

TEST(LoginFlow, ManualLoginsStoreTheAccountAndStartOrRestartThePeer)
{
    // Two fresh names, so that the second login is a different account from the one stored by the
    // first.
    const std::string anna = FreshAccountName();
    const std::string bert = FreshAccountName();
    RegisterAccount(anna, kPassword);
    RegisterAccount(bert, kPassword);
    DesktopHarness h;
    StartManual(h);
    // The spaces around the name are dropped before the name is stored: the stored "Account Name"
    // is exactly `anna`.
    LoginByHand(h, "  " + anna + " ", kPassword, true);
    ASSERT_TRUE(h.RunUntil([&] { return Has(h.windows.AppEvents(), APP_EVENT_START_PEER); }));
    EXPECT_TRUE(h.LoggedIn());
    EXPECT_EQ(anna, h.String(u"Account Name"));
    EXPECT_EQ(kPassword, h.StoredPassword());
    EXPECT_EQ(1, h.Int(u"Account Autologon"));
    EXPECT_FALSE(h.LoginView().visible);
    EXPECT_FALSE(h.main->Login().Busy());
    // Each entry of `restarts` is one peer restart; true means its data were deleted.
    EXPECT_EQ(std::vector<bool>{true}, h.peer.restarts) << "no account was stored: the peer's data go";
    EXPECT_EQ(1, h.fakeWatcher.starts);
    EXPECT_EQ(desktop::ToUtf16(anna), h.buddyList.ownName);

    // The same account again, the box unchecked: the peer starts as it is.
    h.main->OnAppEvent(APP_EVENT_LOGOUT, 0);
    // Runs the queued show-login event so the dialog is visible again before its fields are read.
    h.RunPending();
    ASSERT_TRUE(h.LoginView().visible);
    EXPECT_EQ(u"", h.main->Login().passwordText) << "a logout forgets the password";
    EXPECT_EQ(desktop::ToUtf16(anna), h.main->Login().nameText);
    // Dropping the messages recorded so far keeps the `START_PEER` from the first login from
    // satisfying the next `RunUntil` at once.
    h.windows.dispatched.clear();
    LoginByHand(h, anna, kPassword, false);
    ASSERT_TRUE(h.RunUntil([&] { return Has(h.windows.AppEvents(), APP_EVENT_START_PEER); }));
    // With the box unchecked the value becomes 2 rather than 1.
    EXPECT_EQ(2, h.Int(u"Account Autologon"));
    // Still one restart: logging in again as the stored account starts the peer without restarting
    // it.
    EXPECT_EQ(1u, h.peer.restarts.size());
    EXPECT_EQ(1, h.fakeWatcher.starts) << "one watcher per run of it";

    // Another account: the peer restarts with its data deleted.
    h.main->OnAppEvent(APP_EVENT_LOGOUT, 0);
    h.RunPending();
    // Cleared for the same reason as above, so only this login's `START_PEER` ends the wait.
    h.windows.dispatched.clear();
    LoginByHand(h, bert, kPassword, true);
    ASSERT_TRUE(h.RunUntil([&] { return Has(h.windows.AppEvents(), APP_EVENT_START_PEER); }));
    // A second true: a change of account restarts the peer with its data deleted.
    EXPECT_EQ((std::vector<bool>{true, true}), h.peer.restarts);
    EXPECT_EQ(bert, h.String(u"Account Name"));
}

TEST(LoginFlow, ThePlaceholderStandsForTheStoredPassword)
{
    const std::string anna = FreshAccountName();
    RegisterAccount(anna, kPassword);
    DesktopHarness h;
    StoreAccount(h, anna, kPassword);
    // A value of 2 keeps the stored password but does not log in by itself, so `Start` shows the
    // dialog.
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Account Autologon", 2));
    StartManual(h);
    EXPECT_EQ(LoginDlg::kPasswordPlaceholder, h.main->Login().passwordText);
    EXPECT_FALSE(h.main->Login().rememberBox) << "automatic login was switched off";
    // No login-click timer is set, so nothing presses OK on the user's behalf.
    EXPECT_FALSE(h.windows.Timer(DesktopWindow::Login, TIMER_LOGIN_CLICK));
    // OK with the placeholder still in the field logs in with the stored password. The stored
    // password and the value 2 are left as they were.
    h.main->Login().OnOK();
    ASSERT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));
    EXPECT_EQ(2, h.Int(u"Account Autologon"));
    EXPECT_EQ(kPassword, h.StoredPassword());
}

TEST(LoginFlow, AWrongPasswordIsShownAndSwitchesTheAutomaticLoginOff)
{
    const std::string anna = FreshAccountName();
    RegisterAccount(anna, kPassword);
    DesktopHarness h;
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Account Autologon", 1));
    StartManual(h);
    LoginByHand(h, anna, "wrong-password", true);
    // `Busy` turning false marks the end of the attempt either way, so the wait does not assume
    // success.
    ASSERT_TRUE(h.RunUntil([&] { return !h.main->Login().Busy(); }));
    EXPECT_EQ(h.Text(332), h.main->Login().statusText);
    // A refused password resets the automatic login from 1 to 0.
    EXPECT_EQ(0, h.Int(u"Account Autologon"));
    EXPECT_TRUE(h.LoginView().visible);
    EXPECT_FALSE(h.LoggedIn());
    // The controls are enabled again, so the user can correct the password and retry.
    EXPECT_TRUE(h.main->Login().controlsEnabled);

    // After a failed login the connection status still goes to the dialog.
    h.main->Login().Show(nullptr, false);
    h.windows.dispatched.clear();
    LoginByHand(h, anna, "wrong-again", true);
    ASSERT_TRUE(h.RunUntil([&] { return !h.main->Login().Busy(); }));
    ASSERT_FALSE(h.windows.dispatched.empty());
    EXPECT_EQ(DesktopWindow::Login, h.windows.dispatched.back().window);
    EXPECT_EQ(static_cast<uint32_t>(WM_LOGIN_STATUS), h.windows.dispatched.back().message);
}

TEST(LoginFlow, NothingListeningIsShownByHandAndLeftToTheBackoffWhenAutomatic)
{
    XmppSettings settings;
    // No server is started on this free port, so every connection attempt finds nothing listening.
    settings.port = prosody_harness::PickFreePort();
    {
        // The inner scope destroys the first harness before the second one is built on the same
        // settings.
        DesktopHarness h(settings);
        StartManual(h);
        LoginByHand(h, "anna", kPassword, true);
        ASSERT_TRUE(h.RunUntil([&] { return !h.main->Login().Busy(); }));
        EXPECT_EQ(h.Text(378), h.main->Login().statusText) << "an unreachable server is no login";
        EXPECT_FALSE(h.LoggedIn());
        // Only the show-login event is posted: no peer start and no automatic retry for a login
        // made by hand.
        EXPECT_TRUE(h.windows.AppEvents() == std::vector<int>{APP_EVENT_SHOW_LOGIN});
    }
    DesktopHarness h(settings);
    StoreAccount(h, "anna", kPassword);
    h.Start();
    // With automatic login, the same failure sets the 15000 relogin timer instead of showing the
    // dialog. The automatic setting stays at 1 and the tray stays hidden.
    ASSERT_TRUE(h.RunUntil([&] { return h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN).has_value(); }));
    EXPECT_EQ(15000u, h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN));
    EXPECT_EQ(1, h.Int(u"Account Autologon"));
    EXPECT_FALSE(h.LoginView().visible);
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_FALSE(h.main->Login().Busy());
}

TEST(LoginFlow, AServerThatNeverAnswersIsTriedTenTimesThenShown)
{
    // The listener takes connections but never sends anything, so each login attempt waits until
    // its timer fires.
    auto silent = std::make_unique<tpn_test::LoopbackListener>();
    XmppSettings settings;
    settings.port = silent->Port();
    DesktopHarness h(settings);
    StoreAccount(h, "anna", kPassword);
    h.Start();
    h.RunPending();
    // Each round checks the armed login timeout, fires it by hand instead of waiting, and expects
    // the retry count to reach the round's number while the dialog stays hidden.
    for (int attempt = 1; attempt <= LoginDlg::kAutomaticRetries; ++attempt) {
        ASSERT_EQ(LoginDlg::kLoginTimeoutMs, h.windows.Timer(DesktopWindow::Login, TIMER_LOGIN_TIMEOUT));
        h.main->Login().OnTimer(TIMER_LOGIN_TIMEOUT);
        EXPECT_EQ(attempt, h.main->Login().RetryCount());
        EXPECT_FALSE(h.LoginView().visible);
        // Lets the retry's queued work run so the next round finds its timeout armed.
        h.RunPending();
    }
    // One firing past `kAutomaticRetries` stops retrying. It shows the dialog with its status,
    // turns automatic login off and sets the retry count back to 0.
    h.main->Login().OnTimer(TIMER_LOGIN_TIMEOUT);
    EXPECT_EQ(h.Text(379), h.main->Login().statusText);
    EXPECT_TRUE(h.LoginView().visible);
    EXPECT_FALSE(h.main->Login().AutoLogin());
    EXPECT_EQ(0, h.main->Login().RetryCount());
    // Closed first, so that the worker's connection ends before the worker does.
    silent.reset();
}

// Fills the first set-up page and presses OK; the page ends by itself on a
// login, else with Cancel once its error is shown (kept in error).
void ScriptFirstPage(DesktopHarness& h, const std::string& name, int sharing, std::u16string& error)
{
    // The script runs when the first set-up page opens modally. `h` and `error` are captured by
    // reference, so both must outlive the `OnCreateAccount` call that opens the page.
    h.views.modalScripts[DesktopDialog::AccountSetup1] = [&h, name, sharing, &error](DialogModel& model) {
        auto& page = dynamic_cast<AccountSetup1Dlg&>(model);
        page.nameText = desktop::ToUtf16(name);
        // The confirmation matches the password, so the page's own checks pass and registration
        // starts.
        page.passwordText = page.confirmText = desktop::ToUtf16(kPassword);
        page.locationText = u"Attic";
        page.sharingChoice = sharing;
        page.OnOK();
        ASSERT_TRUE(page.Registering());
        // Polls the test loop until the registration attempt ends with either an account or an
        // error.
        ASSERT_TRUE(h.RunUntil([&] { return !page.Registering(); }));
        error = page.errorText;
        // An empty error means the registration succeeded. The page is then left to end itself
        // through the login.
        if (!error.empty())
            page.View().EndDialog(kAnswerCancel);
    };
}

TEST(LoginFlow, ANewAccountRegistersLogsInAndStoresItsSettings)
{
    DesktopHarness h;
    StartManual(h);
    const std::string name = FreshAccountName();
    std::u16string error;
    // The library sharing choice is expected to be stored as 1 for both "Files Sharing" and
    // "Playlists Sharing".
    ScriptFirstPage(h, name, kShareITunesLibrary, error);
    // The third page only sets the display name. This name then shows up as `own->fullName` in the
    // buddy list.
    h.views.modalScripts[DesktopDialog::AccountSetup3] = [](DialogModel& model) {
        auto& page = dynamic_cast<AccountSetup3Dlg&>(model);
        page.displayNameText = u"Anna A.";
        page.OnOK();
    };
    // `OnCreateAccount` runs the modal pages and their scripts before it returns, so everything
    // checked below has already happened.
    h.main->Login().OnCreateAccount();
    EXPECT_EQ(u"", error);
    EXPECT_TRUE(h.LoggedIn());
    EXPECT_EQ(name, h.String(u"Account Name"));
    EXPECT_EQ(kPassword, h.StoredPassword());
    EXPECT_EQ("Attic", h.String(u"Peer Location"));
    EXPECT_EQ(1, h.Int(u"Files Sharing"));
    EXPECT_EQ(1, h.Int(u"Playlists Sharing"));
    ASSERT_TRUE(h.buddyList.own.has_value());
    EXPECT_EQ("Anna A.", h.buddyList.own->fullName);
    EXPECT_FALSE(h.main->Login().Busy());
    EXPECT_EQ(std::vector<bool>{true}, h.peer.restarts) << "a new account on this computer";
}

TEST(LoginFlow, ARefusedRegistrationLeavesTheSharingAlone)
{
    const std::string taken = FreshAccountName();
    // The taken name is registered with another password so that registering it again is refused.
    RegisterAccount(taken, "other-pw");
    struct Case {
        std::string domain;
        std::string name;
        int text;
    };
    // Two refusals, each with the error text expected for it: a name that is already taken, and a
    // fresh name on the second domain.
    for (const Case& c : {Case{"localhost", taken, 300}, Case{"closed.localhost", FreshAccountName(), 302}}) {
        SCOPED_TRACE(c.domain);
        XmppSettings settings;
        settings.domain = c.domain;
        DesktopHarness h(settings);
        // Sharing settings made beforehand with a value of 2 and one folder. After a refusal they
        // must be unchanged even though the page chose folder sharing.
        ASSERT_TRUE(h.Preferences().SetIntValue(u"Files Sharing", 2));
        ASSERT_TRUE(h.Preferences().SetNewSharedFolders({TpnFilePath::FromNative("/m/Music")}));
        StartManual(h);
        std::u16string error;
        ScriptFirstPage(h, c.name, kShareFolders, error);
        h.main->Login().OnCreateAccount();
        EXPECT_EQ(h.Text(c.text), error);
        EXPECT_FALSE(h.LoggedIn());
        EXPECT_EQ(2, h.Int(u"Files Sharing"));
        std::vector<TpnFilePath> folders;
        ASSERT_TRUE(h.Preferences().GetNewSharedFolders(folders));
        EXPECT_EQ(1u, folders.size());
        EXPECT_TRUE(h.LoginView().visible) << "the login dialog comes back";
        EXPECT_FALSE(h.main->Login().Busy());
    }
}

// A registration the server never answers ends its attempt before the user
// is told, so no answer that comes later logs anybody in, and the next
// login starts the only client.
TEST(LoginFlow, ARegistrationThatTimesOutIsEndedBeforeItsBoxAndLateAnswersChangeNothing)
{
    auto silent = std::make_unique<tpn_test::LoopbackListener>();
    XmppSettings settings;
    settings.port = silent->Port();
    DesktopHarness h(settings);
    StartManual(h);
    tpn_test::LogCapture log;
    // The value -1 shows whether the script or the message box never ran.
    int clearsBefore = -1;
    int clearsAtBox = -1;
    // Records the buddy list's clear count while the error box is open, to compare it with the
    // count taken before the timeout.
    h.boxes.whileOpen = [&] { clearsAtBox = h.buddyList.clears; };
    h.views.modalScripts[DesktopDialog::AccountSetup1] = [&](DialogModel& model) {
        auto& page = dynamic_cast<AccountSetup1Dlg&>(model);
        page.nameText = u"newcomer";
        page.passwordText = page.confirmText = desktop::ToUtf16(kPassword);
        page.locationText = u"Attic";
        page.sharingChoice = kShareITunesLibrary;
        page.OnOK();
        ASSERT_TRUE(page.Registering());
        // Lets the registration's connection start before the count is taken.
        h.RunPending();
        clearsBefore = h.buddyList.clears;
        // The timeout is fired by hand. `Registering` is false straight after it, before any box
        // is shown.
        page.OnTimer(TIMER_LOGIN_TIMEOUT);
        EXPECT_FALSE(page.Registering());
        // Statuses that arrive after the timeout. Both must be logged as ignored (two log lines)
        // and must neither log in nor store anything.
        for (int late : {XMPP_STATUS_LOGGED_IN, 4})
            page.OnNewAccountStatus(late);
    };
    h.main->Login().OnCreateAccount();
    ASSERT_EQ(1u, h.boxes.shown.size());
    EXPECT_EQ(h.Text(379), h.boxes.shown[0].text);
    EXPECT_EQ(h.Text(304), h.boxes.shown[0].caption);
    // Exactly one clear happened between the timeout and the box.
    EXPECT_EQ(clearsBefore + 1, clearsAtBox) << "one logout, before the box";
    EXPECT_EQ(2u, log.CountContaining("without a registration running: ignored"));
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_EQ("", h.String(u"Account Name"));
    // -1 is the value read back when "Files Sharing" was never written, so the page's choice was
    // not stored.
    EXPECT_EQ(-1, h.Int(u"Files Sharing"));
    EXPECT_TRUE(h.LoginView().visible) << "the login dialog comes back";

    // The registration's connection, then the login's: one client at a time.
    LoginByHand(h, "anna", kPassword, true);
    h.RunPending();
    // Two accepted connections, the registration's and then the login's. The log also has no
    // `_client` assertion, so the login did not start while a client was still running.
    const int registration = silent->Accept();
    const int login = silent->Accept();
    EXPECT_GE(registration, 0);
    EXPECT_GE(login, 0);
    EXPECT_EQ(0u, log.CountContaining("Assertion failure <!_client>"));
    // Only sockets that were actually accepted are closed.
    for (int socket : {registration, login})
        if (socket >= 0)
            ::close(socket);
    // Closed first, so that the worker's connection ends before the worker does.
    silent.reset();
}

TEST(LoginFlow, ALostServerLogsOutAndTheBackoffLogsInAgainOnceItIsBack)
{
    tpn_test::TemporaryFolder folder;
    const int port = prosody_harness::PickFreePort();
    std::string problem;
    // The case runs its own server in a temporary folder on a free port, so it can stop and
    // restart that server without touching the fixture's.
    ASSERT_TRUE(prosody_harness::WriteProsodySetup(folder.Path(), port, problem)) << problem;
    pid_t server = prosody_harness::StartProsody(folder.Path(), port, 20000, problem);
    ASSERT_GT(server, 0) << problem;
    XmppSettings settings;
    settings.port = port;
    const std::string anna = FreshAccountName();
    // The account is registered on this server, whose data stay in the folder across its restart.
    RegisterAccount(anna, kPassword, settings);

    DesktopHarness h(settings);
    StoreAccount(h, anna, kPassword);
    h.Start();
    ASSERT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));
    ASSERT_TRUE(prosody_harness::StopProsody(server, 5000));
    // After the server stops, the client logs out and the 15000 relogin timer is armed with the
    // tray hidden.
    ASSERT_TRUE(h.RunUntil([&] { return h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN).has_value(); }));
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_EQ(15000u, h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN));

    // Restarted on the same folder and port, so the stored account still exists.
    server = prosody_harness::StartProsody(folder.Path(), port, 20000, problem);
    ASSERT_GT(server, 0) << problem;
    // The timer is fired by hand instead of waiting 15000. The tray comes back at once and the
    // login follows on the loop.
    h.main->OnTimer(TIMER_RELOGIN);
    EXPECT_TRUE(h.shell.trayShown);
    EXPECT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));
    // The main window is ended before its server is stopped.
    h.main.reset();
    EXPECT_TRUE(prosody_harness::StopProsody(server, 5000));
}

// The server resets the connection while the client still has a large
// stanza on its way, and the client goes on sending into the dead
// connection. SIGPIPE keeps its default action here, so a write that raised
// it would end the whole run.
TEST(LoginFlow, AResetUnderALargeStanzaIsOneLostConnectionAndTheBackoffLogsInAgain)
{
    // Keeps SIGPIPE at its default action for the whole case (see the comment above the test).
    tpn_test::DefaultBrokenPipeAction defaultAction;
    const std::string anna = FreshAccountName();
    RegisterAccount(anna, kPassword);
    // Every byte between client and server passes through the relay, which can hold back the
    // client's bytes and reset the connection.
    xmpp_test::TcpRelay relay(static_cast<uint16_t>(xmpp_test::Prosody().port));
    XmppSettings settings;
    settings.port = relay.Port();
    DesktopHarness h(settings);
    StoreAccount(h, anna, kPassword);
    h.Start();
    ASSERT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));

    // A vCard set of 200 KB that the server does not take in.
    relay.PauseClient();
    // A 200 KB attribute value. While the client is paused, it stays queued in the relay.
    h.main->Session()->StoreAccountAttributes(u"anna@example.org", std::u16string(200 * 1024, u'a'));
    // At least 64 KB held in the relay show the large stanza is in flight before the reset.
    ASSERT_TRUE(xmpp_test::WaitUntil([&] { return relay.QueuedClientBytes() >= 64 * 1024; }));
    relay.Reset();
    // Ten more stores, 20 ms apart, keep writing into the reset connection.
    for (int i = 0; i < 10; ++i) {
        const std::u16string name = u"Anna " + desktop::ToUtf16(std::to_string(i));
        h.main->Session()->StoreAccountAttributes(u"anna@example.org", name);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(h.RunUntil([&] { return h.windows.Timer(DesktopWindow::Main, TIMER_RELOGIN).has_value(); }));
    h.RunPending();
    // The loss, once, and no other status.
    std::vector<uintptr_t> reasons;
    for (const WindowMessageRecord& record : h.windows.dispatched)
        if (record.message == WM_CONNECTION_STATUS)
            reasons.push_back(record.wParam);
    EXPECT_EQ(std::vector<uintptr_t>{XMPP_DISCONNECT_CONNECTION_LOST}, reasons);
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_FALSE(h.shell.trayShown);

    // The relay takes the next connection through to the server again.
    h.main->OnTimer(TIMER_RELOGIN);
    EXPECT_TRUE(h.shell.trayShown);
    EXPECT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));
}

TEST(AccountSessionLive, APasswordChangeIsStoredOnceTheServerTookIt)
{
    const std::string anna = xmpp_test::FreshAccountName();
    xmpp_test::RegisterAccount(anna, "first-secret");
    DesktopHarness h;
    h.SetString(u"Account Name", anna);
    ASSERT_TRUE(h.Preferences().SetEncryptedString(TpnUtf8String("first-secret")));
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Account Autologon", 1));
    h.Start();
    ASSERT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));
    // Only a logged-in session opens account settings. The dialog model is then taken from the
    // session.
    h.main->OnAppEvent(APP_EVENT_ACCOUNT_SETTINGS, 0);
    AccountSettingsDlg& settings = *h.main->Session()->AccountSettings();
    settings.newPasswordText = u"second-secret";
    settings.confirmText = u"second-secret";
    settings.OnOK();
    // OK hides the dialog straight away, before the server has answered.
    EXPECT_FALSE(h.views.views.at(DesktopDialog::AccountSettings)->visible);
    // The password is stored, and kept by the session, only once the confirming box is shown.
    ASSERT_TRUE(h.RunUntil([&] { return !h.boxes.shown.empty(); }));
    EXPECT_EQ(h.Text(356), h.boxes.shown[0].text);
    EXPECT_EQ("second-secret", h.StoredPassword());
    EXPECT_EQ("second-secret", h.main->Session()->Password());

    // The next login uses it.
    h.main->OnAppEvent(APP_EVENT_AUTO_LOGIN, 0);
    // The automatic login first ends the current login, so the session is logged out right after
    // the event and logs in again with the new password.
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_TRUE(h.RunUntil([&] { return h.LoggedIn(); }));
}

} // namespace
} // namespace desktop_test
