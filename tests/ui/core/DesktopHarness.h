// The desktop controllers on a plain event loop: one queue for the main
// window, the login dialog, the first set-up page and the buddy list, run
// on the test's thread as the window thread; recording stand-ins for the
// tray, the views, the message boxes, the peer and the other dialogs; the
// real XMPP worker with a configuration pointing at a prosody server.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "XmppTestSupport.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/MainWindow.h"
#include "ui/core/StringSource.h"

namespace desktop_test {

using namespace desktop;

struct WindowMessageRecord {
    DesktopWindow window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class TestWindows : public WindowSystem {
public:
    TestWindows();
    MessageTarget& Target(DesktopWindow window) override;
    void SetTimer(DesktopWindow window, int id, uint32_t milliseconds) override;
    void KillTimer(DesktopWindow window, int id) override;

    bool Take(WindowMessageRecord& record, std::chrono::milliseconds wait);
    // The timer's period when it is set.
    std::optional<uint32_t> Timer(DesktopWindow window, int id) const;
    // Every message taken so far, in order.
    std::vector<WindowMessageRecord> dispatched;
    // The application events the main window was posted so far.
    std::vector<int> AppEvents() const;
    // Whatever the queue still holds, handed back.
    std::vector<WindowMessageRecord> Drain();

private:
    class Window;
    void Post(const WindowMessageRecord& record);

    mutable std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<WindowMessageRecord> _queue;
    std::map<std::pair<DesktopWindow, int>, uint32_t> _timers;
    std::map<DesktopWindow, std::unique_ptr<MessageTarget>> _targets;
};

class RecordingShell : public ShellPort {
public:
    void AddTrayIcon() override { trayShown = true; ++adds; }
    void RemoveTrayIcon() override { trayShown = false; ++removes; }
    void ShowTrayMenu(const std::vector<TrayMenuItem>& items) override { menu = items; }
    bool RegisterSessionNotification(int& error) override
    {
        error = 0;
        ++registrations;
        return true;
    }

    std::atomic<bool> trayShown{false};
    std::atomic<int> adds{0};
    std::atomic<int> removes{0};
    std::atomic<int> registrations{0};
    std::vector<TrayMenuItem> menu;
};

struct BoxRecord {
    std::u16string text;
    std::u16string caption;
    uint32_t style;
};

class ScriptedBoxes : public MessageBoxPort {
public:
    int Show(const std::u16string& text, const std::u16string& caption, uint32_t style) override;
    // The next answers, in order; OK once they are used up.
    std::deque<int> answers;
    // Runs inside the box's modal loop.
    std::function<void()> whileOpen;
    std::vector<BoxRecord> shown;
};

class RecordingView : public DialogView {
public:
    RecordingView(class TestViews& owner, DesktopDialog dialog, DialogModel& model)
        : _owner(owner), _dialog(dialog), _model(model) {}
    void Show() override { visible = true; ++shows; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void Centre() override { ++centred; }
    void Refresh() override { ++refreshes; }
    int RunModal() override;
    void EndDialog(int result) override { _result = result; }

    std::atomic<bool> visible{false};
    int shows = 0;
    int centred = 0;
    int refreshes = 0;

private:
    TestViews& _owner;
    DesktopDialog _dialog;
    DialogModel& _model;
    std::optional<int> _result;
};

class TestViews : public DialogViewFactory {
public:
    std::unique_ptr<DialogView> CreateView(DesktopDialog dialog, DialogModel& model) override;
    // What the user does in a modal dialog; without a script it is cancelled.
    std::map<DesktopDialog, std::function<void(DialogModel&)>> modalScripts;
    // Pumps the test's loop while a modal dialog runs; false when it should stop.
    std::function<bool(const std::function<bool()>&)> runLoopUntil;
    std::map<DesktopDialog, int> created;
    std::map<DesktopDialog, RecordingView*> views;
};

class FakeBuddyList : public BuddyListPort {
public:
    void SetRosterRequests(RosterRequests* value) override { requests = value; }
    void Hide() override { ++hides; }
    void PopUpNearTray() override { ++popUps; }
    void Clear() override { ++clears; }
    void SetOwnAccountName(const std::u16string& name) override { ownName = name; }
    bool GetOwnAttributes(AccountAttributes& attributes) override
    {
        if (!own)
            return false;
        attributes = *own;
        return true;
    }
    void SetOwnAttributes(const AccountAttributes& attributes) override { own = attributes; ++attributeStores; }
    // Takes over the payload of an XMPP result, as the window does.
    static void Receive(const WindowMessageRecord& record);

    std::atomic<int> hides{0};
    int popUps = 0;
    std::atomic<int> clears{0};
    int attributeStores = 0;
    std::u16string ownName;
    std::optional<AccountAttributes> own;
    RosterRequests* requests = nullptr;
};

// The buddy list's window and dialogs as a controller test sees them.
class RecordingBuddyView : public BuddyListView {
public:
    void PopUpNearTray() override { ++popUps; }
    void Hide() override { ++hides; }
    void Refresh() override { ++refreshes; }
    void Repaint() override { ++repaints; }
    int popUps = 0;
    int hides = 0;
    int refreshes = 0;
    int repaints = 0;
};

class ScriptedBuddyDialogs : public BuddyListDialogs {
public:
    void RunAbout() override { ++abouts; }
    std::optional<std::u16string> RunInvite(const std::u16string& ownName) override
    {
        invitedBy.push_back(ownName);
        return invite;
    }
    std::vector<std::u16string> RunRemoval(const std::vector<std::u16string>& names) override
    {
        offered = names;
        return removal;
    }
    void OpenInstalledPage(const std::u16string& fileName) override { pages.push_back(fileName); }

    int abouts = 0;
    std::vector<std::u16string> invitedBy;
    std::optional<std::u16string> invite;
    std::vector<std::u16string> offered;
    std::vector<std::u16string> removal;
    std::vector<std::u16string> pages;
};

class FakePeer : public PeerControl {
public:
    void GracefulShutdown() override { ++shutdowns; }
    void StartShutdownThread() override { ++shutdownThreads; }
    void StartAfterLogin() override { ++starts; }
    void StartRestartThread(bool resetData, std::function<void()> startAgain) override
    {
        restarts.push_back(resetData);
        startAgain();
    }
    void Subscribe(PeerEventPort& port) override { events = &port; }
    // The scripted answers; a set query runs instead when there is one.
    std::optional<std::vector<PeerComputer>> QueryBuddies() override
    {
        ++buddyQueries;
        return queryBuddies ? queryBuddies() : buddies;
    }
    std::optional<PeerStatistics> QueryStats() override { return queryStats ? queryStats() : stats; }

    std::atomic<int> shutdowns{0};
    int shutdownThreads = 0;
    int starts = 0;
    std::vector<bool> restarts;
    PeerEventPort* events = nullptr;
    std::optional<std::vector<PeerComputer>> buddies;
    std::optional<PeerStatistics> stats;
    std::function<std::optional<std::vector<PeerComputer>>()> queryBuddies;
    std::function<std::optional<PeerStatistics>()> queryStats;
    std::atomic<int> buddyQueries{0};
};

class FakeDialogs : public OtherDialogs {
public:
    void RunTutorial() override { ++tutorials; }
    void RunSupportRequest() override { ++modalSupportRequests; }
    void ShowSupportRequest() override { ++supportRequestsShown; }
    void HideSupportRequest() override {}
    void OfferUpgrade(bool mandatory, intptr_t request) override { upgrades.emplace_back(mandatory, request); }
    std::optional<std::string> BrowseForFolder(const std::u16string&, const std::string& initialFolder) override
    {
        browsedFrom.push_back(initialFolder);
        if (browseAnswers.empty())
            return std::nullopt;
        std::optional<std::string> answer = browseAnswers.front();
        browseAnswers.pop_front();
        return answer;
    }

    int tutorials = 0;
    int modalSupportRequests = 0;
    int supportRequestsShown = 0;
    std::vector<std::pair<bool, intptr_t>> upgrades;
    std::deque<std::optional<std::string>> browseAnswers;
    std::vector<std::string> browsedFrom;
};

class FakeProcessEnd : public ProcessEnd {
public:
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    std::vector<int> exitCodes;
};

class FakeAddressWatcher : public AddressChangeWatcher {
public:
    bool Start(std::function<void()> onChange, int&) override
    {
        ++starts;
        callback = std::move(onChange);
        return true;
    }
    int starts = 0;
    std::function<void()> callback;
};

// A configuration whose server port nobody listens on, for the cases that
// never log in.
xmpp_test::XmppSettings NoServerSettings();

// The controllers on a configuration of the test's own.
class DesktopHarness {
public:
    explicit DesktopHarness(const xmpp_test::XmppSettings& settings = xmpp_test::XmppSettings(),
                            AddressChangeWatcher* watcher = nullptr);
    ~DesktopHarness();

    // Runs the loop until done holds or the bound passes; false then.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Runs what is queued now and what that posts, until the queue is quiet.
    void RunPending();
    void Dispatch(const WindowMessageRecord& record);
    // The main window made and its window created (event 137 posted, not run).
    MainWindow& Start();

    UserPreferences& Preferences() { return home.Config().Preferences(); }
    void SetString(const char16_t* key, const std::string& value);
    std::string String(const char16_t* key);
    int Int(const char16_t* key, int fallback = -1);
    std::string StoredPassword();
    std::u16string Text(int id) const;
    // The login dialog's view.
    RecordingView& LoginView() { return *views.views.at(DesktopDialog::Login); }
    bool LoggedIn() { return main && main->IsLoggedIn(); }
    // "anna" with password "secret1" stored, and the session told that she
    // logged in (no server involved).
    void LogInWithoutServer();

    xmpp_test::XmppTestHome home;
    BuiltInStringSource texts;
    SteadyTickClock clock;
    TestWindows windows;
    RecordingShell shell;
    ScriptedBoxes boxes;
    TestViews views;
    FakeBuddyList buddyList;
    FakePeer peer;
    FakeDialogs dialogs;
    FakeAddressWatcher fakeWatcher;
    FakeProcessEnd processEnd;
    // Where the buddy list's messages go; FakeBuddyList::Receive when unset.
    std::function<void(const WindowMessageRecord&)> buddyListMessages;
    DesktopContext context;
    std::unique_ptr<MainWindow> main;
};

} // namespace desktop_test
