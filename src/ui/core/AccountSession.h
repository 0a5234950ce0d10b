// The signed-in account's controller: the XMPP worker's front object, the
// routing of its results to the windows, the credentials of the current
// login, the buddy list and the settings dialogs (made on first use, then
// only hidden and shown).
//
// Thread rule: the window thread calls everything; the peer event
// subscription's thread reaches the buddy list only through WithBuddyList.
// One lock guards every operation, and it is never held across a modal
// call: a modal loop still serves the tray menu, whose logout takes the
// lock again on the same thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ui/core/DesktopContext.h"
#include "xmpp/XmppSession.h"

namespace desktop {

class MainWindow;
class AccountSettingsDlg;
class ComputerSettingsDlg;
class SharingSettingsDlg;

class AccountSession final : public RosterRequests {
public:
    explicit AccountSession(MainWindow& mainWindow);
    ~AccountSession() override;
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    void HideAllWindows();
    void Logout();
    void OnLoggedIn(const std::string& name, const std::u16string& nameW, const std::string& password,
                    const std::u16string& passwordW);
    void ShowBuddyList();
    void ShowComputerSettings();
    void ShowSharingSettings();
    void ShowAccountSettings();
    void ShowSupportRequest();
    // The connection status goes to caller (WM_LOGIN_STATUS, respectively
    // WM_NEW_ACCOUNT_STATUS) until OnLoggedIn takes it back.
    void Login(DesktopWindow caller, const std::string& name, const std::string& password);
    void LoginWithNewAccount(DesktopWindow caller, const std::string& name, const std::string& password);
    void StoreAccountAttributes(const std::u16string& email, const std::u16string& fullName);
    void ChangePassword(const std::u16string& newPassword);
    void OnPasswordChanged(bool success);
    // RosterRequests, for the buddy list.
    void InviteAccountIfExists(const std::string& account) override;
    void AcceptInvitation(const std::string& account) override;
    void DeclineInvitation(const std::string& account) override;
    void DeleteAccountFromRoster(const std::string& account) override;

    bool IsLoggedIn() const;
    std::u16string AccountNameW() const;
    std::string Password() const;
    // Runs use with the lock held (the subscription thread's access).
    void WithBuddyList(const std::function<void(BuddyListPort&)>& use);

    // The dialogs made so far; null before their first showing.
    AccountSettingsDlg* AccountSettings() { return _accountSettingsDlg.get(); }
    ComputerSettingsDlg* ComputerSettings() { return _computerSettingsDlg.get(); }
    SharingSettingsDlg* SharingSettings() { return _sharingSettingsDlg.get(); }

private:
    void HideAllWindowsUnlocked();
    void routeConnectionStatus(DesktopWindow window, uint32_t message);

    mutable std::mutex _mutex;
    MainWindow& _mainWindow;
    DesktopContext& _context;
    bool _loggedIn = false;
    XmppSession _xmppSession;
    std::unique_ptr<AccountSettingsDlg> _accountSettingsDlg;
    std::unique_ptr<ComputerSettingsDlg> _computerSettingsDlg;
    std::unique_ptr<SharingSettingsDlg> _sharingSettingsDlg;
    bool _supportRequestShown = false;
    std::string _accountName;
    std::u16string _accountNameW;
    std::string _password;
    std::u16string _passwordW;
    std::string _newPassword;
    std::u16string _newPasswordW;
};

} // namespace desktop
