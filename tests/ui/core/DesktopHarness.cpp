/*
 * Runs the desktop controllers on a single-threaded test loop: each window's MessageTarget posts
 * into one locked queue in TestWindows, and DesktopHarness::RunUntil or RunPending takes records
 * off it and routes them by window to the main window, the login dialog, the active set-up page or
 * the buddy-list sink. Timers are only recorded and never fire, so tests call OnTimer themselves.
 * Modal dialogs pump the same loop through TestViews::runLoopUntil, which the harness constructor
 * wires to RunUntil. The destructor destroys the main window first, then frees the buddy-list
 * payloads still queued.
 */
#include "DesktopHarness.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/core/AccountSession.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/LoginDlg.h"
#include "xmpp/AccountManagerGlooxImpl.h"

namespace desktop_test {

class TestWindows::Window : public MessageTarget {
public:
    Window(TestWindows& owner, DesktopWindow window) : _owner(owner), _window(window) {}
    bool post(uint32_t messageId, uintptr_t wParam, intptr_t lParam) override
    {
        // Every post is queued, so this always reports success.
        _owner.Post({_window, messageId, wParam, lParam});
        return true;
    }
    // The enumerator offset by one, so an enumerator of zero still gives a nonzero id.
    long id() const override { return static_cast<long>(_window) + 1; }

private:
    TestWindows& _owner;
    const DesktopWindow _window;
};

TestWindows::TestWindows()
{
    for (DesktopWindow window :
         {DesktopWindow::Main, DesktopWindow::Login, DesktopWindow::AccountSetup, DesktopWindow::BuddyList})
        _targets[window] = std::make_unique<Window>(*this, window);
}

MessageTarget& TestWindows::Target(DesktopWindow window)
{
    return *_targets.at(window);
}

void TestWindows::Post(const WindowMessageRecord& record)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // notify_one is enough because only the harness loop waits on this condition.
    _queue.push_back(record);
    _posted.notify_one();
}

bool TestWindows::Take(WindowMessageRecord& record, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate form rechecks the queue after each wakeup; with a zero wait it returns at once
    // when the queue is empty.
    if (!_posted.wait_for(lock, wait, [this] { return !_queue.empty(); }))
        return false;
    record = _queue.front();
    _queue.pop_front();
    // Only taken records reach dispatched, so AppEvents never sees messages that are still
    // pending.
    dispatched.push_back(record);
    return true;
}

std::vector<WindowMessageRecord> TestWindows::Drain()
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Records handed back here are not added to dispatched.
    std::vector<WindowMessageRecord> left(_queue.begin(), _queue.end());
    _queue.clear();
    return left;
}

void TestWindows::SetTimer(DesktopWindow window, int id, uint32_t milliseconds)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Setting the same window and id again overwrites the period, as a re-armed timer would.
    _timers[{window, id}] = milliseconds;
}

void TestWindows::KillTimer(DesktopWindow window, int id)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _timers.erase({window, id});
}

std::optional<uint32_t> TestWindows::Timer(DesktopWindow window, int id) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _timers.find({window, id});
    if (found == _timers.end())
        return std::nullopt;
    return found->second;
}

std::vector<int> TestWindows::AppEvents() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<int> events;
    for (const WindowMessageRecord& record : dispatched) {
        // Only application events addressed to the main window count; the event number travels in
        // wParam.
        if (record.window == DesktopWindow::Main && record.message == WM_APP_EVENT)
            events.push_back(static_cast<int>(record.wParam));
    }
    return events;
}

int ScriptedBoxes::Show(const std::u16string& text, const std::u16string& caption, uint32_t style)
{
    // The box is recorded before whileOpen runs, so that callback already finds it in shown.
    shown.push_back({text, caption, style});
    if (whileOpen)
        whileOpen();
    if (answers.empty())
        return kAnswerOk;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

int RecordingView::RunModal()
{
    // Clearing the result keeps an EndDialog from an earlier run from ending this one.
    _result.reset();
    visible = true;
    const auto script = _owner.modalScripts.find(_dialog);
    if (script == _owner.modalScripts.end())
        return kAnswerCancel;
    // The script acts on the model before any message is pumped; the run ends only once something
    // calls EndDialog.
    script->second(_model);
    // If the loop's bound passes without EndDialog, the dialog counts as cancelled.
    if (!_owner.runLoopUntil([this] { return _result.has_value(); }))
        return kAnswerCancel;
    visible = false;
    return *_result;
}

std::unique_ptr<DialogView> TestViews::CreateView(DesktopDialog dialog, DialogModel& model)
{
    auto view = std::make_unique<RecordingView>(*this, dialog, model);
    ++created[dialog];
    // views keeps a non-owning pointer to the latest view of each dialog, while the caller owns
    // it.
    views[dialog] = view.get();
    return view;
}

void FakeBuddyList::Receive(const WindowMessageRecord& record)
{
    switch (record.message) {
    case WM_ROSTER_UPDATE:
        delete reinterpret_cast<RosterReport*>(record.wParam);
        break;
    case WM_ACCOUNT_ATTRIBUTES:
        delete reinterpret_cast<AccountAttributes*>(record.wParam);
        // This message also carries a C string in lParam, released with free rather than delete.
        std::free(reinterpret_cast<char*>(record.lParam));
        break;
    case WM_MESSAGE_RECEIVED:
        delete reinterpret_cast<XmppMessage*>(record.wParam);
        break;
    default:
        break;
    }
}

xmpp_test::XmppSettings NoServerSettings()
{
    xmpp_test::XmppSettings settings;
    // Only the port differs from the default settings.
    settings.port = 1;
    return settings;
}

DesktopHarness::DesktopHarness(const xmpp_test::XmppSettings& settings, AddressChangeWatcher* watcher)
    : home(settings),
      context{home.Config(),
              texts,
              clock,
              [this](AccountManagerCallbacks* callbacks) -> std::unique_ptr<AccountManager> {
                  // The factory captures this, so each account manager is built from the harness's
                  // own configuration and clock when the controllers ask for one.
                  return CreateAccountManager(home.Config(), callbacks, clock);
              },
              windows,
              shell,
              boxes,
              views,
              buddyList,
              peer,
              dialogs,
              watcher ? *watcher : fakeWatcher,
              processEnd}
{
    // Assigned in the body because the lambda calls RunUntil on the finished harness.
    views.runLoopUntil = [this](const std::function<bool()>& done) { return RunUntil(done); };
}

DesktopHarness::~DesktopHarness()
{
    // The main window goes first, so its teardown can still post, and the drain below sees those
    // messages too.
    main.reset();
    for (const WindowMessageRecord& record : windows.Drain()) {
        if (record.window == DesktopWindow::BuddyList)
            FakeBuddyList::Receive(record);
    }
}

MainWindow& DesktopHarness::Start()
{
    main = std::make_unique<MainWindow>(context);
    main->OnInitDialog();
    return *main;
}

void DesktopHarness::Dispatch(const WindowMessageRecord& record)
{
    switch (record.window) {
    case DesktopWindow::Main:
        (void)main->HandleMessage(record.message, record.wParam, record.lParam);
        break;
    case DesktopWindow::Login:
        (void)main->Login().HandleMessage(record.message, record.wParam, record.lParam);
        break;
    case DesktopWindow::AccountSetup:
        // Set-up messages are dropped while no set-up page is active.
        if (AccountSetup1Dlg* setup = main->Login().ActiveSetup())
            (void)setup->HandleMessage(record.message, record.wParam, record.lParam);
        break;
    case DesktopWindow::BuddyList:
        if (buddyListMessages)
            buddyListMessages(record);
        else
            FakeBuddyList::Receive(record);
        break;
    }
}

bool DesktopHarness::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // done is checked before every take, so a condition that already holds returns true without
    // dispatching anything.
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        WindowMessageRecord record{};
        // Each wait is capped at 50 ms and at the time left, so done is rechecked often even when
        // nothing is posted; with 30 ms left the wait is 30 ms.
        if (windows.Take(record, std::min<std::chrono::milliseconds>(
                                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                     std::chrono::milliseconds(50))))
            Dispatch(record);
    }
    return true;
}

void DesktopHarness::RunPending()
{
    WindowMessageRecord record{};
    // A zero wait stops at the first empty take, after the handlers' own new posts have been run
    // as well.
    while (windows.Take(record, std::chrono::milliseconds(0)))
        Dispatch(record);
}

void DesktopHarness::LogInWithoutServer()
{
    SetString(u"Account Name", "anna");
    // On failure ASSERT_TRUE returns from this function, so the session is never told of the
    // login.
    ASSERT_TRUE(Preferences().SetEncryptedString(TpnUtf8String("secret1")));
    main->Session()->OnLoggedIn("anna", u"anna", "secret1", u"secret1");
}

void DesktopHarness::SetString(const char16_t* key, const std::string& value)
{
    ASSERT_TRUE(Preferences().SetUtf8StringValue(key, TpnUtf8String(value)));
}

std::string DesktopHarness::String(const char16_t* key)
{
    return ReadUtf8Preference(Preferences(), key);
}

int DesktopHarness::Int(const char16_t* key, int fallback)
{
    return ReadIntPreference(Preferences(), key, fallback);
}

std::string DesktopHarness::StoredPassword()
{
    return ReadStoredPassword(Preferences());
}

std::u16string DesktopHarness::Text(int id) const
{
    return LoadResourceString(texts, id);
}

} // namespace desktop_test
