// What the desktop controllers ask of the window side and of the system,
// as small interfaces the program binds to its windows and the tests to
// recording stand-ins. Every call comes from the window thread unless its
// comment says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"
#include "ui/core/PeerEventSubscription.h"
#include "xmpp/AccountManager.h"

namespace desktop {

// The windows that receive messages and own timers.
enum class DesktopWindow { Main, Login, AccountSetup, BuddyList };

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Posting to a window never waits; any thread may post.
    virtual MessageTarget& Target(DesktopWindow window) = 0;
    virtual void SetTimer(DesktopWindow window, int id, uint32_t milliseconds) = 0;
    virtual void KillTimer(DesktopWindow window, int id) = 0;
};

// One line of the tray menu; a separator has no command.
struct TrayMenuItem {
    int textId = 0;
    int command = 0;
    bool grey = false;
    bool isDefault = false;
    bool IsSeparator() const { return command == 0; }
};

// The notification area. The icon calls may come from the address watcher's thread.
class ShellPort {
public:
    virtual ~ShellPort() = default;
    virtual void AddTrayIcon() = 0;
    virtual void RemoveTrayIcon() = 0;
    // Tracks the menu at the cursor; a chosen item arrives as its command.
    virtual void ShowTrayMenu(const std::vector<TrayMenuItem>& items) = 0;
    // Console session notices for this window; false with the system's error.
    virtual bool RegisterSessionNotification(int& error) = 0;
};

// Message box styles and answers, as the system numbers them.
enum BoxStyle : uint32_t {
    kBoxOk = 0x0,
    kBoxOkCancel = 0x1,
    kBoxIconError = 0x10,
    kBoxIconExclamation = 0x30,
    kBoxIconInformation = 0x40,
};
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;

class MessageBoxPort {
public:
    virtual ~MessageBoxPort() = default;
    // Modal: the window thread serves its other windows until the answer.
    virtual int Show(const std::u16string& text, const std::u16string& caption, uint32_t style) = 0;
};

// The dialogs whose state the controllers keep.
enum class DesktopDialog {
    Login,
    AccountSetup1,
    AccountSetup3,
    AccountSettings,
    ComputerSettings,
    SharingSettings,
};

// The state behind one dialog; the view reads and writes its fields.
class DialogModel {
public:
    virtual ~DialogModel() = default;
};

class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    virtual void Centre() = 0;
    // The model's fields changed: the controls show them again.
    virtual void Refresh() = 0;
    // Modal dialogs: runs until EndDialog and returns its result.
    virtual int RunModal() = 0;
    virtual void EndDialog(int result) = 0;
};

class DialogViewFactory {
public:
    virtual ~DialogViewFactory() = default;
    // A view bound to model, which outlives it.
    virtual std::unique_ptr<DialogView> CreateView(DesktopDialog dialog, DialogModel& model) = 0;
};

// The account session's requests about the roster, for the buddy list:
// each takes the session's lock and is posted to the XMPP worker. UTF-8.
class RosterRequests {
public:
    virtual ~RosterRequests() = default;
    virtual void InviteAccountIfExists(const std::string& account) = 0;
    virtual void AcceptInvitation(const std::string& account) = 0;
    virtual void DeclineInvitation(const std::string& account) = 0;
    virtual void DeleteAccountFromRoster(const std::string& account) = 0;
};

// The buddy list window. Exists, Hide and Clear also come from the peer
// event subscription's thread, under the account session's lock.
class BuddyListPort {
public:
    virtual ~BuddyListPort() = default;
    // The session's requests from now on; null when the session goes.
    virtual void SetRosterRequests(RosterRequests* requests) = 0;
    virtual void Hide() = 0;
    virtual void PopUpNearTray() = 0;
    virtual void Clear() = 0;
    virtual void SetOwnAccountName(const std::u16string& name) = 0;
    virtual bool GetOwnAttributes(AccountAttributes& attributes) = 0;
    virtual void SetOwnAttributes(const AccountAttributes& attributes) = 0;
};

// The buddy list's window as its controller drives it; the window reads
// the rows and labels from the controller.
class BuddyListView {
public:
    virtual ~BuddyListView() = default;
    // To the foreground, its bottom-right corner on the work area's, focused.
    virtual void PopUpNearTray() = 0;
    virtual void Hide() = 0;
    // The rows, the invitations and the labels changed.
    virtual void Refresh() = 0;
    virtual void Repaint() = 0;
};

// The modal dialogs and the help page the buddy list opens.
class BuddyListDialogs {
public:
    virtual ~BuddyListDialogs() = default;
    virtual void RunAbout() = 0;
    // The account name to invite; nothing when cancelled.
    virtual std::optional<std::u16string> RunInvite(const std::u16string& ownName) = 0;
    // The names checked for removal, in the order of names.
    virtual std::vector<std::u16string> RunRemoval(const std::vector<std::u16string>& names) = 0;
    // A page of the installation folder, through the shell.
    virtual void OpenInstalledPage(const std::u16string& fileName) = 0;
};

// A buddy's computer as the peer reports it. UTF-8.
struct PeerComputer {
    std::string screenName;
    std::string location;
};

struct PeerComputerLoad {
    PeerComputer computer;
    int load = 0;
};

struct PeerStatistics {
    int fileCount = 0;
    std::vector<PeerComputerLoad> loads;
};

// The peer program. GracefulShutdown may run on any thread.
class PeerControl {
public:
    virtual ~PeerControl() = default;
    // Asks the peer to end and returns once it has (or could not be ended).
    virtual void GracefulShutdown() = 0;
    // On a thread of its own.
    virtual void StartShutdownThread() = 0;
    // What a login does once the account is ready: "HTTP Port" 0, the peer started.
    virtual void StartAfterLogin() = 0;
    // On a thread of its own: stop, delete the data files when resetData,
    // then startAgain.
    virtual void StartRestartThread(bool resetData, std::function<void()> startAgain) = 0;
    // Follows the peer's events for the life of the program; port's calls
    // come from the subscription's thread.
    virtual void Subscribe(PeerEventPort& port) = 0;
    // The buddy list's one-shot queries ("/xfile", "/stats"); nothing when
    // the peer did not answer.
    virtual std::optional<std::vector<PeerComputer>> QueryBuddies() = 0;
    virtual std::optional<PeerStatistics> QueryStats() = 0;
};

// The dialogs of other parts of the program that the controllers open.
class OtherDialogs {
public:
    virtual ~OtherDialogs() = default;
    // The first tutorial page, modal.
    virtual void RunTutorial() = 0;
    // The support request: modal without a parent, or the session's own
    // modeless one (fields reset, centred, shown) and its hiding.
    virtual void RunSupportRequest() = 0;
    virtual void ShowSupportRequest() = 0;
    virtual void HideSupportRequest() = 0;
    // The update request of an upgrade event, handed over.
    virtual void OfferUpgrade(bool mandatory, intptr_t request) = 0;
    // The folder browser; nothing when the user cancelled.
    virtual std::optional<std::string> BrowseForFolder(const std::u16string& title, const std::string& initialFolder) = 0;
};

// Ends the process at once: the log flushed, exit handlers not run.
class ProcessEnd {
public:
    virtual ~ProcessEnd() = default;
    virtual void EndProcess(int exitCode) = 0;
};

} // namespace desktop
