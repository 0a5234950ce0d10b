// The buddy list's message window under Wine's null driver: what is posted
// to it, its timer and its commands reach the controller, which takes the
// payloads over.
#include <windows.h>

#include "ui/core/BuddyListDlg.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/StringSource.h"
#include "ui/windows/BuddyListWindow.h"
#include "winelib/WineCheck.h"

namespace {

using namespace desktop;

// Records the posts; the buddy list's own go to its window.
class Windows final : public WindowSystem, public MessageTarget {
public:
    // Remembers the window so that the next post is recorded against it, which relies on callers
    // asking for a target right before each post.
    MessageTarget& Target(DesktopWindow window) override
    {
        lastWindow = window;
        return *this;
    }
    // Keeps the window, message and wParam but drops lParam, and reports every post as delivered.
    bool post(uint32_t message, uintptr_t wParam, intptr_t) override
    {
        posts.push_back({lastWindow, message, wParam});
        return true;
    }
    long id() const override { return 1; }
    void SetTimer(DesktopWindow, int, uint32_t) override {}
    void KillTimer(DesktopWindow, int) override {}

    struct Post {
        DesktopWindow window;
        uint32_t message;
        uintptr_t wParam;
    };
    DesktopWindow lastWindow = DesktopWindow::Main;
    std::vector<Post> posts;
};

class Boxes final : public MessageBoxPort {
public:
    int Show(const std::u16string&, const std::u16string&, uint32_t) override { return kAnswerOk; }
};

class Peer final : public PeerControl {
public:
    void GracefulShutdown() override {}
    void StartShutdownThread() override {}
    void StartAfterLogin() override {}
    void StartRestartThread(bool, std::function<void()>) override {}
    void Subscribe(PeerEventPort&) override {}
    // Counts each buddy query and returns no list, so the count shows whether a roster update or
    // timer tick reached the peer.
    std::optional<std::vector<PeerComputer>> QueryBuddies() override
    {
        ++queries;
        return std::nullopt;
    }
    std::optional<PeerStatistics> QueryStats() override { return std::nullopt; }
    int queries = 0;
};

class View final : public BuddyListView, public BuddyListDialogs {
public:
    void PopUpNearTray() override {}
    void Hide() override {}
    void Refresh() override { ++refreshes; }
    void Repaint() override {}
    void RunAbout() override {}
    std::optional<std::u16string> RunInvite(const std::u16string&) override { return std::nullopt; }
    std::vector<std::u16string> RunRemoval(const std::vector<std::u16string>&) override { return {}; }
    void OpenInstalledPage(const std::u16string&) override {}
    int refreshes = 0;
};

// Dispatches only messages queued for this window and stops once its queue is empty; posted
// messages need this, while SendMessageW runs the handler right away.
void Pump(HWND window)
{
    MSG message;
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

WINE_TEST(PostedMessagesTheTimerAndCommandsReachTheController)
{
    BuiltInStringSource texts;
    Windows windows;
    Boxes boxes;
    Peer peer;
    View view;
    // The same view serves as both the buddy list view and its dialogs.
    BuddyListDlg controller({texts, windows, boxes, peer, view, view});
    BuddyListWindow window;
    CHECK(window.Create());
    // The window is attached after Create succeeds, so the messages below go to this controller.
    window.Attach(controller);
    controller.SetOwnAccountName(u"anna");

    RosterEntry bob;
    bob.name = "bob";
    bob.active = true;
    // The report is allocated here and its pointer travels in wParam; the controller takes it
    // over, so the test keeps no copy.
    CHECK(PostMessageW(window.m_hWnd, WM_ROSTER_UPDATE, reinterpret_cast<WPARAM>(new RosterReport{bob}), 0));
    Pump(window.m_hWnd);
    CHECK_EQ(size_t{2}, controller.rows.size());
    CHECK_EQ(1, peer.queries);

    // SendMessageW runs the timer handler synchronously, so the second query is counted without
    // pumping.
    SendMessageW(window.m_hWnd, WM_TIMER, TIMER_PEER_REFRESH, 0);
    CHECK_EQ(2, peer.queries);
    // The restart command is forwarded to the Main window as WM_APP_EVENT with the command id in
    // wParam, which the recorder captures.
    SendMessageW(window.m_hWnd, WM_COMMAND, MAKEWPARAM(APP_EVENT_RESTART_PEER, 0), 0);
    CHECK_EQ(size_t{1}, windows.posts.size());
    CHECK(windows.posts[0].window == DesktopWindow::Main);
    CHECK_EQ(static_cast<uint32_t>(WM_APP_EVENT), windows.posts[0].message);
    CHECK_EQ(static_cast<uintptr_t>(APP_EVENT_RESTART_PEER), windows.posts[0].wParam);
    window.DestroyWindow();
}

} // namespace
