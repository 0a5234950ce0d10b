/*
 * Coordinates the program's lifetime from the hidden main window. Everything arrives as window
 * messages, and most work is routed through WM_APP_EVENT posts, whose wParam is the event number
 * and whose lParam is an optional parameter, handled in OnAppEvent. Login runs through LoginDlg,
 * which reports back through OnLoginSucceeded; the peer is then started, or restarted with its
 * data reset when the account changed. A failed automatic login, a resume, a console connect and
 * an address change all post WM_CONNECTION_STATUS. Its handler asks ReloginBackoff for a wait and,
 * when one comes, logs out and arms TIMER_RELOGIN, which later posts an automatic login. Quit logs
 * out, shuts the peer down gracefully and ends the process.
 */
#include "ui/core/DesktopContext.h"
#include "ui/core/MainWindow.h"

#include "foundation/TpnLog.h"
#include "ui/core/AccountSession.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/LoginDlg.h"

namespace desktop {
namespace {

constexpr const char16_t* kProductCaption = u"Vizirivo Zivav";

} // namespace

MainWindow::MainWindow(DesktopContext& context) : _context(context), _backoff(context.clock)
{
    if (ReadUtf8Preference(_context.Preferences(), u"Peer Location").empty()) {
        _firstRun = true;
        (void)_context.config.SetAutoStart(true);
    }
    // The login dialog exists from construction, but the session only from OnInitDialog, so
    // Session() is null until the window exists.
    _loginDlg = std::make_unique<LoginDlg>(*this);
}

MainWindow::~MainWindow() = default;

void MainWindow::OnInitDialog()
{
    AddTrayIcon();
    // The session is created before the peer subscription and the login request, so peer events
    // and the login both find it.
    _session = std::make_unique<AccountSession>(*this);
    _context.peer.Subscribe(_peerEvents);
    PostAppEvent(APP_EVENT_SHOW_LOGIN);
}

void MainWindow::PeerEvents::NotifyBuddyList(uint32_t message)
{
    // Before OnInitDialog there is no session and nothing is posted. The message is also passed as
    // its own wParam.
    if (AccountSession* session = _owner._session.get()) {
        session->WithBuddyList([this, message](BuddyListPort&) {
            (void)_owner._context.Post(DesktopWindow::BuddyList, message, message, 0);
        });
    }
}

void MainWindow::PeerEvents::OnConnecting()
{
    NotifyBuddyList(WM_PEER_CONNECTING);
}

void MainWindow::PeerEvents::OnSubscribed()
{
    NotifyBuddyList(WM_PEER_SUBSCRIBED);
}

void MainWindow::PeerEvents::OnPeerOnline()
{
    NotifyBuddyList(WM_PEER_ONLINE);
}

void MainWindow::PeerEvents::OnArtistPlayed(const std::string&)
{
    // The main window takes no action on the artist being played.
}

void MainWindow::PeerEvents::OnAuthenticationError()
{
    // Posted rather than handled here, because this runs on the subscription's thread.
    _owner.PostAppEvent(APP_EVENT_LOGOUT);
}

bool MainWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_TRAY_NOTIFY:
        OnTrayNotify(static_cast<uint32_t>(lParam));
        return true;
    case WM_INSTANCE_QUIT:
        PostAppEvent(APP_EVENT_QUIT);
        return true;
    case WM_CONNECTION_STATUS:
        OnConnectionStatus();
        return true;
    case WM_APP_EVENT:
        OnAppEvent(static_cast<int>(wParam), lParam);
        return true;
    case WM_PASSWORD_CHANGE_RESULT:
        if (_session)
            _session->OnPasswordChanged(wParam != 0);
        return true;
    default:
        return false;
    }
}

void MainWindow::PostAppEvent(int event, intptr_t parameter)
{
    // A failed post is only logged and the event is lost.
    if (!_context.Post(DesktopWindow::Main, WM_APP_EVENT, static_cast<uintptr_t>(event), parameter))
        TPN_LOG(TPN_ERROR, "Could not post application event %d", event);
}

bool MainWindow::IsLoggedIn() const
{
    return _session && _session->IsLoggedIn();
}

void MainWindow::AddTrayIcon()
{
    _context.shell.AddTrayIcon();
}

void MainWindow::RemoveTrayIcon()
{
    _context.shell.RemoveTrayIcon();
    if (_session)
        _session->HideAllWindows();
}

std::vector<TrayMenuItem> MainWindow::TrayMenu() const
{
    // Only the login and logout rows depend on the state; the other four rows are fixed.
    const bool loggedIn = IsLoggedIn();
    return {
        {371, APP_EVENT_SHOW_LOGIN, loggedIn, _session && !loggedIn},
        {372, APP_EVENT_LOGOUT, !loggedIn, loggedIn},
        {0, 0, false, false},
        {368, APP_EVENT_SUPPORT_REQUEST, false, false},
        {369, APP_EVENT_RESTART_PEER, false, false},
        {370, APP_EVENT_QUIT, false, false},
    };
}

void MainWindow::ShowTrayMenu()
{
    _context.shell.ShowTrayMenu(TrayMenu());
}

void MainWindow::OnTrayNotify(uint32_t mouseMessage)
{
    // A left click opens the buddy list when logged in and otherwise asks for the login; a right
    // click opens the menu; any other mouse message is ignored.
    if (mouseMessage == kLeftButtonDown) {
        if (IsLoggedIn())
            _session->ShowBuddyList();
        else
            PostAppEvent(APP_EVENT_SHOW_LOGIN);
    } else if (mouseMessage == kRightButtonDown) {
        ShowTrayMenu();
    }
}

void MainWindow::OnAppEvent(int event, intptr_t parameter)
{
    switch (event) {
    case APP_EVENT_START_PEER:
        if (_session)
            StartPeerAfterLogin();
        break;
    case APP_EVENT_STOP_PEER:
        _context.peer.StartShutdownThread();
        break;
    case APP_EVENT_RESTART_PEER:
        // The peer is restarted, with its data reset, only when the user answers OK to text 316.
        if (_context.boxes.Show(LoadResourceString(_context.texts, 316), kProductCaption, kBoxOkCancel) == kAnswerOk)
            StartRestartPeerThread(true);
        break;
    case APP_EVENT_COMPUTER_SETTINGS:
        if (IsLoggedIn())
            _session->ShowComputerSettings();
        break;
    case APP_EVENT_SHARING_SETTINGS:
        if (IsLoggedIn())
            _session->ShowSharingSettings();
        break;
    case APP_EVENT_ACCOUNT_SETTINGS:
        if (IsLoggedIn())
            _session->ShowAccountSettings();
        break;
    case APP_EVENT_SHOW_LOGIN:
        // Setting 1 makes this login automatic. The back-off is reset, so a later loss of
        // connection starts its wait sequence from the beginning.
        _autoLoginPending = _context.config.GetAccountAutologon() == 1;
        _loginDlg->Show(nullptr, _autoLoginPending);
        _backoff.Reset();
        break;
    case APP_EVENT_AUTO_LOGIN:
        // This is the relogin timer's path: it is always automatic and keeps the back-off, so
        // repeated failures keep lengthening the wait.
        _autoLoginPending = true;
        _loginDlg->Show(nullptr, true);
        break;
    case APP_EVENT_LOGOUT:
        // The stop and the next login are queued behind this handler. The stored password is
        // cleared and setting 1 is lowered to 0, so the login shown next cannot sign in by itself.
        PostAppEvent(APP_EVENT_STOP_PEER);
        if (_session)
            _session->Logout();
        if (_context.config.GetAccountAutologon() == 1)
            (void)_context.Preferences().SetIntValue(u"Account Autologon", 0);
        (void)_context.Preferences().SetEncryptedString(TpnUtf8String(""));
        PostAppEvent(APP_EVENT_SHOW_LOGIN);
        break;
    case APP_EVENT_SUPPORT_REQUEST:
        // Without a session nothing opens; otherwise a logged-in user gets the session's form and
        // anyone else the standalone one.
        if (_session) {
            if (IsLoggedIn())
                _session->ShowSupportRequest();
            else
                _context.dialogs.RunSupportRequest();
        }
        break;
    case APP_EVENT_HIDE_ALL:
        RemoveTrayIcon();
        _loginDlg->Hide();
        break;
    case APP_EVENT_RESTORE:
        AddTrayIcon();
        // While an automatic login is pending the dialog stays hidden, since that login runs
        // without it.
        if (!_autoLoginPending && !IsLoggedIn())
            _loginDlg->ShowWindow();
        break;
    case APP_EVENT_QUIT:
        RemoveTrayIcon();
        if (_session)
            _session->Logout();
        // The logout and the peer's graceful shutdown come first, because EndProcess ends the
        // process at once.
        _context.peer.GracefulShutdown();
        _context.processEnd.EndProcess(0);
        break;
    case APP_EVENT_OPTIONAL_UPGRADE:
    case APP_EVENT_MANDATORY_UPGRADE:
        // A zero parameter is logged as an assertion failure and no offer is shown.
        if (parameter == 0)
            TPN_LOG(TPN_ERROR, "Assertion failure <%s>", "optParam");
        else
            _context.dialogs.OfferUpgrade(event == APP_EVENT_MANDATORY_UPGRADE, parameter);
        break;
    default:
        break;
    }
}

void MainWindow::OnTimer(int id)
{
    if (id == TIMER_SHOW_BUDDIES) {
        // Both timers fire once: each is killed before its work.
        _context.windows.KillTimer(DesktopWindow::Main, id);
        if (IsLoggedIn())
            _session->ShowBuddyList();
        else
            PostAppEvent(APP_EVENT_SHOW_LOGIN);
    } else if (id == TIMER_RELOGIN) {
        _context.windows.KillTimer(DesktopWindow::Main, id);
        PostAppEvent(APP_EVENT_AUTO_LOGIN);
        // The icon comes back here because OnConnectionStatus removed it when it armed this timer.
        AddTrayIcon();
    }
}

void MainWindow::OnConnectionStatus()
{
    const std::optional<uint32_t> wait = _backoff.OnConnectionStatus();
    // No value means no relogin is scheduled for this status. The wait is in seconds: 30 becomes a
    // 30000 ms timer.
    if (!wait)
        return;
    if (_session)
        _session->Logout();
    RemoveTrayIcon();
    _context.windows.SetTimer(DesktopWindow::Main, TIMER_RELOGIN, *wait * 1000);
}

void MainWindow::OnPowerBroadcast(int event)
{
    // Suspend drops the icon and shuts the peer down; each of the three resume events takes the
    // same relogin path as a failed connection.
    if (event == kPowerSuspend) {
        RemoveTrayIcon();
        _context.peer.GracefulShutdown();
    } else if (event == kPowerResumeCritical || event == kPowerResumeSuspend || event == kPowerResumeAutomatic) {
        (void)_context.Post(DesktopWindow::Main, WM_CONNECTION_STATUS);
    }
}

void MainWindow::OnSessionChange(int change, uint32_t sessionId)
{
    if (change == kConsoleConnect) {
        TPN_LOG(TPN_INFO, "Console connection - restarting login sequence for session %ld",
                static_cast<long>(sessionId));
        (void)_context.Post(DesktopWindow::Main, WM_CONNECTION_STATUS);
    } else if (change == kConsoleDisconnect) {
        TPN_LOG(TPN_INFO, "Console disconnection - starting graceful shutdown for session %ld",
                static_cast<long>(sessionId));
        RemoveTrayIcon();
        _context.peer.GracefulShutdown();
    }
}

void MainWindow::OnLoginSucceeded(const std::string& previousAccount)
{
    if (!_addressWatcherRunning) {
        int error = 0;
        // Set before Start, because the callback clears the flag on the watcher's thread; if the
        // flag were set after Start, a quick callback's false could be overwritten with true.
        _addressWatcherRunning = true;
        if (_context.addressWatcher.Start([this] { OnAddressChange(); }, error)) {
            TPN_LOG(TPN_INFO, "Waiting for change of IP");
        } else {
            // Left set: no other watcher is tried in this run.
            TPN_LOG(TPN_ERROR, "NotifyAddrChange error...%d. Application will not detect changes of IP.\n", error);
        }
        if (!_context.shell.RegisterSessionNotification(error))
            TPN_LOG(TPN_ERROR, "WTSRegisterSessionNotification failed with error <%d>", error);
    }
    // With the same account as before, the peer is simply started; with another account it is
    // restarted with its data reset.
    if (ReadUtf8Preference(_context.Preferences(), u"Account Name") == previousAccount)
        PostAppEvent(APP_EVENT_START_PEER);
    else
        StartRestartPeerThread(true);
}

void MainWindow::OnAddressChange()
{
    TPN_LOG(TPN_INFO, "Detected change of IP!");
    RemoveTrayIcon();
    TPN_LOG(TPN_INFO, "Starting graceful shutdown");
    _context.peer.GracefulShutdown();
    TPN_LOG(TPN_INFO, "Send message to restart login sequence");
    (void)_context.Post(DesktopWindow::Main, WM_CONNECTION_STATUS);
    // Cleared last, so the next successful login starts a new watcher. This runs on the watcher's
    // thread, which is why the flag is atomic.
    _addressWatcherRunning = false;
}

void MainWindow::StartRestartPeerThread(bool resetData)
{
    MessageTarget& target = _context.windows.Target(DesktopWindow::Main);
    // The restart thread is handed a callback that only posts APP_EVENT_START_PEER to the main
    // window and never calls into it directly.
    _context.peer.StartRestartThread(resetData, [&target] {
        (void)target.post(WM_APP_EVENT, APP_EVENT_START_PEER, 0);
    });
}

void MainWindow::StartPeerAfterLogin()
{
    if (!IsLoggedIn()) {
        PostAppEvent(APP_EVENT_SHOW_LOGIN);
        return;
    }
    UserPreferences& preferences = _context.Preferences();
    const std::string name = ReadUtf8Preference(preferences, u"Account Name");
    const std::string password = ReadStoredPassword(preferences);
    const std::string location = ReadUtf8Preference(preferences, u"Peer Location");
    // A missing name or password goes back to the login; a missing location only opens the
    // computer settings.
    if (name.empty() || password.empty() || location.empty()) {
        TPN_LOG(TPN_ERROR, "Assertion failure <%s>",
                "!screenName.isEmpty() && !password.isEmpty() && !location.isEmpty()");
        PostAppEvent(name.empty() || password.empty() ? APP_EVENT_SHOW_LOGIN : APP_EVENT_COMPUTER_SETTINGS);
        return;
    }
    const int sharing = _context.config.GetFilesSharing();
    // Any sharing value other than 1 or 2 is stored as 0, and with no shared folder the user is
    // sent to the sharing settings before the peer starts.
    if (sharing != 1 && sharing != 2) {
        (void)preferences.SetIntValue(u"Files Sharing", 0);
        std::vector<TpnFilePath> folders;
        _context.config.GetSharedFolders(folders);
        if (folders.empty()) {
            PostAppEvent(APP_EVENT_SHARING_SETTINGS);
            return;
        }
    }
    // The tutorial runs once, on the first run only, before the first peer start.
    if (_firstRun) {
        _context.dialogs.RunTutorial();
        _firstRun = false;
    }
    _context.peer.StartAfterLogin();
}

} // namespace desktop
