// The hidden main window's controller: the program's central state machine.
// It owns the tray icon, the login dialog and the account session, takes
// the application events 130-145 from every side, logs in again with a
// growing delay after the connection is lost, and reacts to suspend,
// resume, console session changes and changes of the machine's addresses.
//
// Thread rule: everything runs on the window thread, except the address
// watcher's callback (its own thread), the peer event subscription's
// thread and the restart and shutdown threads of the peer control, which
// reach the window only by posting to it. The subscription, which the peer
// control owns, ends before the main window goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/DesktopPorts.h"
#include "ui/core/ReloginBackoff.h"

namespace desktop {

class AccountSession;
class LoginDlg;
// Kept out of this header: the window side includes it, and the
// configuration's headers are not for the Winelib compiler.
struct DesktopContext;

class MainWindow {
public:
    // Reads "Peer Location": when it is empty this is the first run, and
    // the program's autostart is switched on. Creates the login dialog.
    explicit MainWindow(DesktopContext& context);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window exists: the tray icon, the account session, then the
    // login (event 137 posted).
    void OnInitDialog();

    // The window procedure's entry; false for a message it does not handle.
    bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    void OnAppEvent(int event, intptr_t parameter);
    void OnTrayNotify(uint32_t mouseMessage);
    void OnTimer(int id);
    void OnConnectionStatus();
    void OnPowerBroadcast(int event);
    void OnSessionChange(int change, uint32_t sessionId);
    // After a login or a new account: previousAccount is the "Account Name"
    // stored before it.
    void OnLoginSucceeded(const std::string& previousAccount);
    void StartRestartPeerThread(bool resetData);
    void StartPeerAfterLogin();

    void AddTrayIcon();
    // Also hides every window of the session; any thread.
    void RemoveTrayIcon();
    void ShowTrayMenu();
    // The six lines of the tray menu in the current state.
    std::vector<TrayMenuItem> TrayMenu() const;

    void PostAppEvent(int event, intptr_t parameter = 0);
    bool IsLoggedIn() const;
    bool FirstRun() const { return _firstRun; }
    bool AutoLoginPending() const { return _autoLoginPending; }
    bool AddressWatcherRunning() const { return _addressWatcherRunning; }
    AccountSession* Session() { return _session.get(); }
    LoginDlg& Login() { return *_loginDlg; }
    DesktopContext& Context() { return _context; }

private:
    // The peer's events, from the subscription's thread.
    class PeerEvents : public PeerEventPort {
    public:
        explicit PeerEvents(MainWindow& owner) : _owner(owner) {}
        void OnConnecting() override;
        void OnSubscribed() override;
        void OnPeerOnline() override;
        void OnArtistPlayed(const std::string& artist) override;
        void OnAuthenticationError() override;

    private:
        // Posted only while the session's lock is held, so never to a
        // buddy list that is going away.
        void NotifyBuddyList(uint32_t message);
        MainWindow& _owner;
    };

    void OnAddressChange();

    DesktopContext& _context;
    std::unique_ptr<AccountSession> _session;
    std::unique_ptr<LoginDlg> _loginDlg;
    std::atomic<bool> _addressWatcherRunning{false};
    bool _autoLoginPending = false;
    bool _firstRun = false;
    ReloginBackoff _backoff;
    PeerEvents _peerEvents{*this};
};

} // namespace desktop
