/*
 * Keeps the logged-in account's name, password and any pending new password under one mutex, and
 * passes login, roster and password requests to the XMPP session. The constructor points the
 * session's callbacks at desktop windows by message id. The connection-status route is the one
 * that moves: Login and LoginWithNewAccount point it at the calling window with a login-specific
 * message, and OnLoggedIn points it back at Main. A password change happens in two steps.
 * ChangePassword holds the new value, and OnPasswordChanged either commits it or drops it. The
 * settings dialogs are created on first use and hidden on logout.
 */
#include "ui/core/AccountSession.h"

#include "foundation/TpnLog.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/core/ComputerSettingsDlg.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/MainWindow.h"
#include "ui/core/SharingSettingsDlg.h"

namespace desktop {

// The buddy list is given this session as its roster-request handler. The destructor takes that
// back, so the buddy list does not keep a pointer to a destroyed session.
AccountSession::AccountSession(MainWindow& mainWindow)
    : _mainWindow(mainWindow), _context(mainWindow.Context()), _xmppSession(_context.createAccountManager)
{
    // Until a login call changes it, connection status goes to the main window as
    // WM_CONNECTION_STATUS.
    routeConnectionStatus(DesktopWindow::Main, WM_CONNECTION_STATUS);
    _xmppSession.SetRosterUpdateCallback(&_context.windows.Target(DesktopWindow::BuddyList), WM_ROSTER_UPDATE);
    _xmppSession.SetPasswordChangeCallback(&_context.windows.Target(DesktopWindow::Main), WM_PASSWORD_CHANGE_RESULT);
    _xmppSession.SetAttributeUpdateCallback(&_context.windows.Target(DesktopWindow::BuddyList), WM_ACCOUNT_ATTRIBUTES);
    _xmppSession.SetBuddyNotFoundCallback(&_context.windows.Target(DesktopWindow::BuddyList), WM_BUDDY_NOT_FOUND);
    _xmppSession.SetMessageReceivedCallback(&_context.windows.Target(DesktopWindow::BuddyList), WM_MESSAGE_RECEIVED);
    _context.buddyList.SetRosterRequests(this);
}

AccountSession::~AccountSession()
{
    _context.buddyList.SetRosterRequests(nullptr);
}

void AccountSession::routeConnectionStatus(DesktopWindow window, uint32_t message)
{
    _xmppSession.SetConnectionStatusCallback(&_context.windows.Target(window), message);
}

// The caller must already hold _mutex. Each dialog is hidden only if it was created, and the
// support request only after ShowSupportRequest has set its flag.
void AccountSession::HideAllWindowsUnlocked()
{
    _context.buddyList.Hide();
    if (_accountSettingsDlg)
        _accountSettingsDlg->View().Hide();
    if (_computerSettingsDlg)
        _computerSettingsDlg->View().Hide();
    if (_sharingSettingsDlg)
        _sharingSettingsDlg->View().Hide();
    if (_supportRequestShown)
        _context.dialogs.HideSupportRequest();
}

void AccountSession::HideAllWindows()
{
    std::lock_guard<std::mutex> lock(_mutex);
    HideAllWindowsUnlocked();
}

// The windows are hidden and the buddy list cleared before the disconnect. The pending new
// password is cleared along with the current credentials.
void AccountSession::Logout()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _loggedIn = false;
    HideAllWindowsUnlocked();
    _context.buddyList.Clear();
    _xmppSession.Disconnect();
    _accountName.clear();
    _accountNameW.clear();
    _password.clear();
    _passwordW.clear();
    _newPassword.clear();
    _newPasswordW.clear();
}

// Sends connection status back to the main window as WM_CONNECTION_STATUS, replacing the route
// that Login or LoginWithNewAccount set for the login outcome.
void AccountSession::OnLoggedIn(const std::string& name, const std::u16string& nameW, const std::string& password,
                                const std::u16string& passwordW)
{
    std::lock_guard<std::mutex> lock(_mutex);
    routeConnectionStatus(DesktopWindow::Main, WM_CONNECTION_STATUS);
    _loggedIn = true;
    _accountName = name;
    _accountNameW = nameW;
    _password = password;
    _passwordW = passwordW;
    _context.buddyList.SetOwnAccountName(nameW);
}

void AccountSession::ShowBuddyList()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _context.buddyList.PopUpNearTray();
}

void AccountSession::ShowComputerSettings()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The dialog is built on first use and reused after that, so it keeps its state between
    // showings.
    if (!_computerSettingsDlg)
        _computerSettingsDlg = std::make_unique<ComputerSettingsDlg>(_mainWindow);
    _computerSettingsDlg->Show(_accountNameW);
}

void AccountSession::ShowSharingSettings()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_sharingSettingsDlg)
        _sharingSettingsDlg = std::make_unique<SharingSettingsDlg>(_mainWindow);
    _sharingSettingsDlg->Show();
}

void AccountSession::ShowAccountSettings()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_accountSettingsDlg)
        _accountSettingsDlg = std::make_unique<AccountSettingsDlg>(*this, _context);
    _accountSettingsDlg->View().Centre();
    AccountAttributes attributes;
    // Attributes are passed only when the buddy list has the account's own attributes. Otherwise
    // the dialog gets null.
    _accountSettingsDlg->SetAccountAttributes(_context.buddyList.GetOwnAttributes(attributes) ? &attributes : nullptr);
    _accountSettingsDlg->View().Show();
}

void AccountSession::ShowSupportRequest()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _supportRequestShown = true;
    _context.dialogs.ShowSupportRequest();
}

void AccountSession::Login(DesktopWindow caller, const std::string& name, const std::string& password)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The calling window receives the login result as WM_LOGIN_STATUS until OnLoggedIn routes
    // status back to Main.
    routeConnectionStatus(caller, WM_LOGIN_STATUS);
    _xmppSession.Login(name.c_str(), password.c_str());
}

void AccountSession::LoginWithNewAccount(DesktopWindow caller, const std::string& name, const std::string& password)
{
    std::lock_guard<std::mutex> lock(_mutex);
    routeConnectionStatus(caller, WM_NEW_ACCOUNT_STATUS);
    _xmppSession.LoginWithNewAccount(name.c_str(), password.c_str());
}

void AccountSession::StoreAccountAttributes(const std::u16string& email, const std::u16string& fullName)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const AccountAttributes attributes{ToUtf8(email), ToUtf8(fullName)};
    // When both fields are empty, nothing is sent to the server and the buddy list is left
    // unchanged.
    if (attributes.email.empty() && attributes.fullName.empty())
        return;
    _xmppSession.StoreAccountAttributes(attributes);
    _context.buddyList.SetOwnAttributes(attributes);
}

void AccountSession::ChangePassword(const std::u16string& newPassword)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Both forms of the new password are held until OnPasswordChanged reports the server's answer.
    _newPasswordW = newPassword;
    _newPassword = ToUtf8(newPassword);
    _xmppSession.ChangePassword(_newPassword.c_str());
}

// On success, the pending password becomes the current one and is saved encrypted in preferences;
// the save result is ignored. In both cases the pending value is cleared. The message box is shown
// only after the mutex is released, so other calls on the session are not held up while it is
// shown.
void AccountSession::OnPasswordChanged(bool success)
{
    std::u16string text;
    uint32_t style;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (success) {
            _password = _newPassword;
            _passwordW = _newPasswordW;
            (void)_context.Preferences().SetEncryptedString(TpnUtf8String(_password));
            text = LoadResourceString(_context.texts, 356);
            style = kBoxIconInformation;
        } else {
            text = LoadResourceString(_context.texts, 355);
            style = kBoxIconError;
        }
        _newPassword.clear();
        _newPasswordW.clear();
    }
    (void)_context.boxes.Show(text, u"Vizirivo Zivav", style);
}

void AccountSession::InviteAccountIfExists(const std::string& account)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _xmppSession.InviteAccountIfExists(account.c_str());
}

void AccountSession::AcceptInvitation(const std::string& account)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _xmppSession.AcceptInvitation(account.c_str());
}

void AccountSession::DeclineInvitation(const std::string& account)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _xmppSession.DeclineInvitation(account.c_str());
}

void AccountSession::DeleteAccountFromRoster(const std::string& account)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _xmppSession.DeleteAccountFromRoster(account.c_str());
}

bool AccountSession::IsLoggedIn() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _loggedIn;
}

std::u16string AccountSession::AccountNameW() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _accountNameW;
}

std::string AccountSession::Password() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _password;
}

// The callback runs while the session mutex is held. std::mutex is not recursive, so if the
// callback calls a locking method of this session, the thread deadlocks.
void AccountSession::WithBuddyList(const std::function<void(BuddyListPort&)>& use)
{
    std::lock_guard<std::mutex> lock(_mutex);
    use(_context.buddyList);
}

} // namespace desktop
