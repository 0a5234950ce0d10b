/*
 * Runs the two modal pages of account creation. The first page validates its trimmed fields and
 * keeps the name, password, location and sharing choice. It then starts a registration timeout and
 * asks the account session to log in with a new account. WM_NEW_ACCOUNT_STATUS reaches
 * OnNewAccountStatus through HandleMessage; on success it hands the credentials to the session,
 * stores them and the choice, and ends the page with kAnswerOk, while the timeout logs out and
 * ends it with kAnswerCancel. The second page validates and sends the optional e-mail address and
 * display name.
 */
#include "ui/core/AccountSetupDlgs.h"

#include "foundation/TpnLog.h"

#include "ui/core/AccountSession.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/core/LoginDlg.h"
#include "ui/core/MainWindow.h"
#include "ui/core/PeerLocation.h"

namespace desktop {

// Registration reasons map to their own texts, and an authentication failure shares the text of an
// existing account. Every other reason falls back to LoginFailureTextId.
int NewAccountFailureTextId(int reason)
{
    switch (reason) {
    case XMPP_DISCONNECT_AUTHENTICATION_FAILED:
    case XMPP_DISCONNECT_ACCOUNT_EXISTS:
        return 300;
    case XMPP_DISCONNECT_REGISTRATION_FAILED:
        return 305;
    case XMPP_DISCONNECT_REGISTRATION_FORBIDDEN:
        return 302;
    default:
        return LoginFailureTextId(reason);
    }
}

AccountSetup1Dlg::AccountSetup1Dlg(MainWindow& mainWindow)
    : DialogController(mainWindow.Context().views, DesktopDialog::AccountSetup1), _mainWindow(mainWindow),
      _context(mainWindow.Context())
{
}

int AccountSetup1Dlg::Run()
{
    OnInitDialog();
    return View().RunModal();
}

void AccountSetup1Dlg::OnInitDialog()
{
    View().Centre();
    // A stored location is shown as it is; an empty or missing one falls back to
    // DefaultPeerLocation.
    const std::string location = ReadUtf8Preference(_context.Preferences(), u"Peer Location");
    locationText = location.empty() ? DefaultPeerLocation() : ToUtf16(location);
    View().Refresh();
}

void AccountSetup1Dlg::OnNameOrLocationChange()
{
    std::u16string name = nameText;
    std::u16string location = locationText;
    TrimText(name);
    TrimText(location);
    // The preview formats the trimmed name and location, so leading or trailing blanks never
    // appear in it.
    previewText = FormatText(LoadResourceString(_context.texts, 361), {name, location});
    View().Refresh();
}

void AccountSetup1Dlg::ShowError(const std::u16string& text)
{
    errorText = text;
    View().Refresh();
}

void AccountSetup1Dlg::ShowError(int textId)
{
    ShowError(LoadResourceString(_context.texts, textId));
}

void AccountSetup1Dlg::OnOK()
{
    // One registration at a time: a second one would find the first's
    // client still running, and the first attempt would be lost unreported.
    if (_registering)
        return;
    std::u16string name = nameText;
    std::u16string location = locationText;
    std::u16string password = passwordText;
    std::u16string confirm = confirmText;
    TrimText(name);
    TrimText(location);
    TrimText(password);
    TrimText(confirm);
    std::u16string message;
    // The format validators run before the empty-field check, so when one refuses, its own message
    // is shown rather than text 307.
    if (!ValidateScreenName(_context.texts, name, message) || !ValidateLocation(_context.texts, location, message)) {
        ShowError(message);
        return;
    }
    if (name.empty() || password.empty() || confirm.empty() || location.empty()) {
        ShowError(307);
        return;
    }
    if (password != confirm) {
        ShowError(301);
        return;
    }
    if (!ValidatePassword(_context.texts, password, message)) {
        ShowError(message);
        return;
    }
    // The password may neither contain the name nor be part of it: with the name u"bob", both
    // u"bob2024!" and u"bo" are refused.
    if (password.find(name) != std::u16string::npos || name.find(password) != std::u16string::npos) {
        ShowError(308);
        return;
    }
    // kShareNothingChosen, the initial value, stops here, so one of the three choices must be
    // made.
    if (sharingChoice != kShareITunesLibrary && sharingChoice != kShareWinampLibrary &&
        sharingChoice != kShareFolders) {
        ShowError(397);
        return;
    }
    // The choice is stored only once the new account is in: a failed or
    // cancelled attempt must not change the sharing of the account that
    // uses this computer now.
    _choice = sharingChoice;
    // UTF-8 and UTF-16 copies are both kept because OnLoggedIn and the preferences take both
    // forms.
    _accountNameW = name;
    _accountName = ToUtf8(name);
    _passwordW = password;
    _password = ToUtf8(password);
    _location = location;
    // If no status arrives within kRegistrationTimeoutMs (60000 ms), OnTimer ends the attempt.
    _context.windows.SetTimer(DesktopWindow::AccountSetup, TIMER_LOGIN_TIMEOUT, kRegistrationTimeoutMs);
    _registering = true;
    // Without a session, nothing is sent and the page stays in the registering state until the
    // timeout ends it.
    if (AccountSession* session = _mainWindow.Session())
        session->LoginWithNewAccount(DesktopWindow::AccountSetup, _accountName, _password);
}

void AccountSetup1Dlg::StoreSharingChoice()
{
    UserPreferences& preferences = _context.Preferences();
    // Each choice writes both sharing preferences: the iTunes library writes 1 and 1, the Winamp
    // library 2 and 2, and the default 0 and 1 with the new shared folders emptied. The default
    // branch covers kShareFolders, the only other value OnOK lets through.
    switch (_choice) {
    case kShareITunesLibrary:
        (void)preferences.SetIntValue(u"Files Sharing", 1);
        (void)preferences.SetIntValue(u"Playlists Sharing", 1);
        break;
    case kShareWinampLibrary:
        (void)preferences.SetIntValue(u"Files Sharing", 2);
        (void)preferences.SetIntValue(u"Playlists Sharing", 2);
        break;
    default:
        (void)preferences.SetIntValue(u"Files Sharing", 0);
        (void)preferences.SetIntValue(u"Playlists Sharing", 1);
        (void)preferences.SetNewSharedFolders({});
        break;
    }
}

void AccountSetup1Dlg::OnNewAccountStatus(int status)
{
    // A status that arrives after a timeout, or without a request, is logged and dropped, so it
    // cannot complete a login the page no longer waits for.
    if (!_registering) {
        TPN_LOG(TPN_WARNING, "New account status %d without a registration running: ignored", status);
        return;
    }
    // The timeout is stopped first, so it cannot fire after this answer.
    _context.windows.KillTimer(DesktopWindow::AccountSetup, TIMER_LOGIN_TIMEOUT);
    _registering = false;
    if (status == XMPP_STATUS_LOGGED_IN) {
        if (AccountSession* session = _mainWindow.Session())
            session->OnLoggedIn(_accountName, _accountNameW, _password, _passwordW);
        // The account name, the encrypted password, the location and the sharing choice are stored
        // only after a successful login.
        UserPreferences& preferences = _context.Preferences();
        (void)preferences.SetUtf8StringValue(u"Account Name", TpnUtf8String(_accountName));
        (void)preferences.SetEncryptedString(TpnUtf8String(_password));
        (void)_context.config.SetPeerLocation(TpnUtf8String(ToUtf8(_location)));
        StoreSharingChoice();
        View().Hide();
        View().EndDialog(kAnswerOk);
        return;
    }
    // On failure, the page stays open with the reason's text and can be sent again, since
    // _registering is now false.
    ShowError(NewAccountFailureTextId(status));
    View().Show();
}

void AccountSetup1Dlg::OnTimer(int id)
{
    if (id != TIMER_LOGIN_TIMEOUT)
        return;
    _context.windows.KillTimer(DesktopWindow::AccountSetup, id);
    // The attempt ends before the user is told: its client goes, so a late
    // answer finds nothing to log in and the next login starts afresh.
    _registering = false;
    // Logout ends the client of the timed-out attempt; with no session, there is nothing to end.
    if (AccountSession* session = _mainWindow.Session())
        session->Logout();
    (void)_context.boxes.Show(LoadResourceString(_context.texts, 379), LoadResourceString(_context.texts, 304),
                              kBoxIconError);
    View().EndDialog(kAnswerCancel);
}

bool AccountSetup1Dlg::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    // Only the new-account status is handled here; false leaves every other message to the caller.
    if (message != WM_NEW_ACCOUNT_STATUS)
        return false;
    // wParam carries the status: XMPP_STATUS_LOGGED_IN or a disconnect reason.
    OnNewAccountStatus(static_cast<int>(wParam));
    return true;
}

AccountSetup3Dlg::AccountSetup3Dlg(MainWindow& mainWindow)
    : DialogController(mainWindow.Context().views, DesktopDialog::AccountSetup3), _mainWindow(mainWindow),
      _context(mainWindow.Context())
{
}

int AccountSetup3Dlg::Run()
{
    View().Centre();
    return View().RunModal();
}

void AccountSetup3Dlg::OnOK()
{
    std::u16string email = emailText;
    std::u16string displayName = displayNameText;
    TrimText(email);
    TrimText(displayName);
    std::u16string message;
    // Both fields are optional, so an empty e-mail address skips its validation.
    if (!email.empty() && !ValidateEmailAddress(_context.texts, email, message)) {
        errorText = message;
        View().Refresh();
        return;
    }
    if (displayName.size() > kDisplayNameLimit) {
        errorText = LoadResourceString(_context.texts, 352);
        View().Refresh();
        return;
    }
    // With both fields empty, OK does nothing and the page stays open.
    if (email.empty() && displayName.empty())
        return;
    // Without a session, the attributes are not sent, yet the page still ends with kAnswerOk.
    if (AccountSession* session = _mainWindow.Session())
        session->StoreAccountAttributes(email, displayName);
    View().EndDialog(kAnswerOk);
}

} // namespace desktop
