// The login dialog's controller: signs the user in with what was typed or,
// automatically, with the stored account name and password; retries
// automatic logins that get no answer; starts the creation of a new
// account. The view binds the public fields.
//
// Thread rule: window thread only. "Busy" is a flag of that thread, not a
// lock: a second Show from a modal loop of the same thread must be refused
// as well.
#pragma once

#include <cstdint>
#include <string>

#include "ui/core/DialogController.h"

namespace desktop {

class AccountSetup1Dlg;
class MainWindow;
struct DesktopContext;

class LoginDlg : public DialogController {
public:
    // Twelve line feeds stand for the stored password in the password box.
    static constexpr const char16_t* kPasswordPlaceholder = u"\n\n\n\n\n\n\n\n\n\n\n\n";
    static constexpr uint32_t kClickDelayMs = 750;
    static constexpr uint32_t kLoginTimeoutMs = 30000;
    static constexpr int kAutomaticRetries = 10;

    explicit LoginDlg(MainWindow& mainWindow);

    // message: null for the default hint.
    void Show(const std::u16string* message, bool autoLogin);
    // Shows the dialog as it is (after a restore).
    void ShowWindow();
    void Hide();
    bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnOK();
    void OnCancel();
    void OnCreateAccount();
    // XMPP_STATUS_LOGGED_IN, else a disconnect reason.
    void OnLoginStatus(int status);
    void OnTimer(int id);

    bool Busy() const { return _busy; }
    bool AutoLogin() const { return _autoLogin; }
    int RetryCount() const { return _retryCount; }
    // The first account set-up page while it runs, for its messages.
    AccountSetup1Dlg* ActiveSetup() { return _activeSetup; }

    // What the controls show.
    std::u16string nameText;
    std::u16string passwordText;
    bool rememberBox = false;
    bool controlsEnabled = true;
    bool linkEnabled = true;
    std::u16string statusText;
    bool statusIsError = false;
    bool loginInProgress = false;

private:
    void ShowStatusMessage(const std::u16string& text);
    void ShowDefaultStatus();
    void EnableControls(bool enabled);

    MainWindow& _mainWindow;
    DesktopContext& _context;
    bool _busy = false;
    std::string _accountName;
    std::u16string _accountNameW;
    std::string _password;
    std::u16string _passwordW;
    int _autologonPref = 0;
    bool _autoLogin = false;
    bool _rememberChecked = false;
    int _retryCount = 0;
    // A login was asked of the session and neither its status nor its
    // time-out has come: a second OK must not reach the worker, and a status
    // without one belongs to a login given up on.
    bool _loginOutstanding = false;
    std::string _previousAccount;
    AccountSetup1Dlg* _activeSetup = nullptr;
};

// The text a login's status shows: 378 for an unreachable server, 377 for
// no network or a lost connection, 332 for refused credentials, else 309.
int LoginFailureTextId(int reason);
// Failures of an automatic login that the main window's back-off retries.
bool IsRetriedByBackoff(int reason);

} // namespace desktop
