/*
 * Drives the login dialog. Show loads the stored account name and password into the bound fields,
 * then either shows the dialog or, for an automatic login, hides it and calls OnOK at once. OnOK
 * asks the account session for one login and arms a time-out timer. The result comes back either
 * as WM_LOGIN_STATUS through HandleMessage into OnLoginStatus, or as the time-out in OnTimer, and
 * _loginOutstanding lets only the first of the two settle a login. _busy is set by Show and
 * cleared when a login settles, is cancelled or the account setup returns; a Show that arrives in
 * between is dropped.
 */
#include "ui/core/LoginDlg.h"

#include "foundation/TpnLog.h"

#include "ui/core/AccountSession.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/MainWindow.h"
#include "ui/core/PeerLocation.h"

namespace desktop {

int LoginFailureTextId(int reason)
{
    // XMPP_DISCONNECT_OTHER and any unknown reason fall to the default.
    switch (reason) {
    case XMPP_DISCONNECT_SERVER_UNREACHABLE:
        return 378;
    case XMPP_DISCONNECT_NO_NETWORK:
    case XMPP_DISCONNECT_CONNECTION_LOST:
        return 377;
    case XMPP_DISCONNECT_AUTHENTICATION_FAILED:
        return 332;
    default:
        return 309;
    }
}

bool IsRetriedByBackoff(int reason)
{
    // Authentication failure is left out, so refused credentials during an automatic login end in
    // the dialog and not in the back-off.
    return reason == XMPP_DISCONNECT_OTHER || reason == XMPP_DISCONNECT_SERVER_UNREACHABLE ||
           reason == XMPP_DISCONNECT_NO_NETWORK || reason == XMPP_DISCONNECT_CONNECTION_LOST;
}

LoginDlg::LoginDlg(MainWindow& mainWindow)
    : DialogController(mainWindow.Context().views, DesktopDialog::Login), _mainWindow(mainWindow),
      _context(mainWindow.Context())
{
}

void LoginDlg::ShowStatusMessage(const std::u16string& text)
{
    statusText = text;
    statusIsError = true;
    View().Refresh();
}

void LoginDlg::ShowDefaultStatus()
{
    statusText = LoadResourceString(_context.texts, 380);
    statusIsError = false;
    View().Refresh();
}

void LoginDlg::EnableControls(bool enabled)
{
    controlsEnabled = enabled;
    linkEnabled = enabled;
    View().Refresh();
}

void LoginDlg::Show(const std::u16string* message, bool autoLogin)
{
    if (_busy)
        return;
    _busy = true;
    // Logging out first makes every Show start from a signed-out session.
    if (AccountSession* session = _mainWindow.Session())
        session->Logout();
    _autoLogin = autoLogin;
    if (message)
        ShowStatusMessage(*message);
    else
        ShowDefaultStatus();
    UserPreferences& preferences = _context.Preferences();
    _accountName = ReadUtf8Preference(preferences, u"Account Name");
    _previousAccount = _accountName;
    _accountNameW.clear();
    _password = ReadStoredPassword(preferences);
    _passwordW.clear();
    _autologonPref = _context.config.GetAccountAutologon();
    if (!_accountName.empty()) {
        _accountNameW = ToUtf16(_accountName);
        nameText = _accountNameW;
    }
    // A stored password shows as the placeholder, never as text. Without one no automatic login is
    // possible, so the request and the autologon setting are dropped for this Show.
    if (!_password.empty()) {
        passwordText = kPasswordPlaceholder;
    } else {
        passwordText.clear();
        _autoLogin = false;
        _autologonPref = 0;
    }
    // Setting 2 unticks the remember box; 0 and 1 tick it. OnLoginStatus later stores the box back
    // as 1 or 2.
    rememberBox = _autologonPref != 2;
    View().Refresh();
    if (_autoLogin) {
        View().Hide();
        // The UTF-16 password is filled here because OnOK skips the controls, and so this step,
        // when _autoLogin is set.
        if (!_password.empty())
            _passwordW = ToUtf16(_password);
        OnOK();
        return;
    }
    View().Centre();
    // With setting 1 the dialog clicks OK by itself after kClickDelayMs, 750 ms, unless the user
    // clicks first.
    if (_autologonPref == 1)
        _context.windows.SetTimer(DesktopWindow::Login, TIMER_LOGIN_CLICK, kClickDelayMs);
    View().Show();
}

void LoginDlg::ShowWindow()
{
    View().Show();
}

void LoginDlg::Hide()
{
    View().Hide();
}

bool LoginDlg::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message != WM_LOGIN_STATUS)
        return false;
    OnLoginStatus(static_cast<int>(wParam));
    return true;
}

void LoginDlg::OnOK()
{
    // The automatic click of timer 2 is not wanted once the user clicked.
    _context.windows.KillTimer(DesktopWindow::Login, TIMER_LOGIN_CLICK);
    // Without this guard a second click would send a second login to the worker.
    if (_loginOutstanding) {
        TPN_LOG(TPN_INFO, "A login is running: OK ignored");
        return;
    }
    UserPreferences& preferences = _context.Preferences();
    if (ReadUtf8Preference(preferences, u"Peer Location").empty())
        (void)_context.config.SetPeerLocation(TpnUtf8String(ToUtf8(DefaultPeerLocation())));
    // Only a login started by a click reads the controls; an automatic one uses the name and
    // password that Show loaded.
    if (!_autoLogin) {
        std::u16string name = nameText;
        TrimText(name);
        // The name is measured after trimming, so " a " has length 1 and gets text 353.
        if (name.size() < 2) {
            ShowStatusMessage(LoadResourceString(_context.texts, 353));
            return;
        }
        _accountNameW = name;
        _accountName = ToUtf8(name);
        // An empty password box ends the click without a message.
        if (passwordText.empty())
            return;
        // The placeholder means the box was not edited, so the stored password is kept; any other
        // text replaces it.
        if (passwordText != kPasswordPlaceholder) {
            _passwordW = passwordText;
            _password = ToUtf8(passwordText);
        } else {
            _passwordW = ToUtf16(_password);
        }
        _rememberChecked = rememberBox;
        EnableControls(false);
        loginInProgress = true;
    }
    // The time-out is armed before the session is checked, so when there is no session nothing is
    // sent and only the timer ends the attempt.
    _context.windows.SetTimer(DesktopWindow::Login, TIMER_LOGIN_TIMEOUT, kLoginTimeoutMs);
    if (AccountSession* session = _mainWindow.Session()) {
        _loginOutstanding = true;
        session->Login(DesktopWindow::Login, _accountName, _password);
    }
}

void LoginDlg::OnLoginStatus(int status)
{
    // A status that arrives after the time-out already gave up belongs to an abandoned login.
    if (!_loginOutstanding) {
        TPN_LOG(TPN_WARNING, "Login status %d without a login running: ignored", status);
        return;
    }
    _loginOutstanding = false;
    _context.windows.KillTimer(DesktopWindow::Login, TIMER_LOGIN_TIMEOUT);
    loginInProgress = false;
    EnableControls(true);
    _retryCount = 0;
    UserPreferences& preferences = _context.Preferences();
    if (status == XMPP_STATUS_LOGGED_IN) {
        if (AccountSession* session = _mainWindow.Session())
            session->OnLoggedIn(_accountName, _accountNameW, _password, _passwordW);
        (void)preferences.SetUtf8StringValue(u"Account Name", TpnUtf8String(_accountName));
        (void)preferences.SetEncryptedString(TpnUtf8String(_password));
        if (!_autoLogin)
            (void)preferences.SetIntValue(u"Account Autologon", _rememberChecked ? 1 : 2);
        View().Hide();
        _busy = false;
        _mainWindow.OnLoginSucceeded(_previousAccount);
        return;
    }
    // Automatic logins that fail for network reasons go to the main window's back-off through
    // WM_CONNECTION_STATUS, and the dialog stays hidden.
    if (_autoLogin && IsRetriedByBackoff(status)) {
        (void)_context.Post(DesktopWindow::Main, WM_CONNECTION_STATUS);
        _busy = false;
        return;
    }
    ShowStatusMessage(LoadResourceString(_context.texts, LoginFailureTextId(status)));
    // Setting 1 is lowered to 0 after a failure, so the next Show neither starts an automatic
    // login nor arms the click timer.
    if (_context.config.GetAccountAutologon() == 1)
        (void)preferences.SetIntValue(u"Account Autologon", 0);
    _autoLogin = false;
    View().Show();
    _busy = false;
}

void LoginDlg::OnTimer(int id)
{
    if (id == TIMER_LOGIN_CLICK) {
        _context.windows.KillTimer(DesktopWindow::Login, id);
        OnOK();
    } else if (id == TIMER_LOGIN_TIMEOUT) {
        _context.windows.KillTimer(DesktopWindow::Login, id);
        _loginOutstanding = false;
        loginInProgress = false;
        EnableControls(true);
        // Cleared before Show is called, since Show refuses to run while busy.
        _busy = false;
        // Each time-out of an automatic login retries it until 10 retries are spent; the 11th
        // time-out shows text 379 in a dialog for the user. The count is reset only by a status, a
        // cancel, account creation or that final time-out.
        if (_autoLogin && _retryCount < kAutomaticRetries) {
            ++_retryCount;
            Show(nullptr, true);
        } else {
            _retryCount = 0;
            const std::u16string text = LoadResourceString(_context.texts, 379);
            Show(&text, false);
        }
    }
}

void LoginDlg::OnCancel()
{
    View().Hide();
    _retryCount = 0;
    _loginOutstanding = false;
    _busy = false;
    if (AccountSession* session = _mainWindow.Session())
        session->Logout();
}

void LoginDlg::OnCreateAccount()
{
    View().Hide();
    _retryCount = 0;
    AccountSetup1Dlg first(_mainWindow);
    // _activeSetup points at this local only while Run is on the stack, so ActiveSetup is null at
    // any other time.
    _activeSetup = &first;
    const int result = first.Run();
    _activeSetup = nullptr;
    // After the first page succeeds, the attributes page runs and its answer is ignored; then the
    // main window goes on as after a login.
    if (result == kAnswerOk) {
        AccountSetup3Dlg attributes(_mainWindow);
        (void)attributes.Run();
        View().Hide();
        _busy = false;
        _mainWindow.OnLoginSucceeded(_previousAccount);
    } else {
        View().Show();
        _busy = false;
    }
}

} // namespace desktop
