// The thread's mouse hook with real input (SendInput) under Wine's null
// driver: first what the platform gives without X (the cursor moves, thread
// hooks fire, WindowFromPoint finds our windows, TrackMouseEvent's leave
// notice comes), then stand-in bars in tracking mode, trusted windows and
// mouse-leave watching.
#include <windows.h>

#include <vector>

#include "InputDriver.h"
#include "StandInBar.h"
#include "toolkit/common/MouseManager.h"
#include "winelib/WineCheck.h"

namespace {

// Mouse messages that reached the windows of the logging class.
std::vector<UINT> g_windowMessages;

// WM_MOUSELEAVE lies outside the WM_MOUSEFIRST to WM_MOUSELAST range, so it is tested on its own.
LRESULT CALLBACK LoggingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_MOUSELEAVE)
        g_windowMessages.push_back(message);
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

const wchar_t* LoggingClass() { return TestWindowClass(L"TpnMouseLogging", LoggingProc); }

int Count(UINT message) {
    int count = 0;
    for (UINT m : g_windowMessages)
        count += m == message;
    return count;
}

// A window of this thread under the whole screen, so that every click lands
// on this thread and its mouse hook sees it.
class MouseFixture {
public:
    MouseFixture() {
        // Topmost: other programs' windows never take these clicks; the
        // bars and windows of a test come later and lie above it.
        background = ::CreateWindowExW(WS_EX_TOPMOST, LoggingClass(), L"background", WS_POPUP | WS_VISIBLE, 0, 0,
                                       ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), nullptr,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SetForegroundWindow(background);
        // Parks the cursor at 700,700, away from the bars and windows the tests place between 100
        // and 500, so no stray move reaches them first.
        MoveCursorTo(700, 700);
        PumpInput();
        g_windowMessages.clear();
    }
    ~MouseFixture() {
        // Ends any tracking and clears the ignore flag, so state the manager keeps does not carry
        // into the next test.
        mouse->SendTrackLost();
        mouse->SetIgnoreNextButtonUp(FALSE);
        ::DestroyWindow(background);
        PumpInput();
    }
    void Click(int x, int y) {
        ClickAt(x, y);
        PumpInput();
    }
    CWtpMouseManager* mouse = CWtpMouseManager::Instance();
    HWND background;
};

std::vector<WPARAM> g_hookedMessages;
// For a WH_MOUSE hook, wParam is the mouse message id; every call is passed on with
// CallNextHookEx.
LRESULT CALLBACK RecordingHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION)
        g_hookedMessages.push_back(wParam);
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

WINE_TEST(SendInputMovesTheCursorAndClicksReachThreadHooks) {
    MouseFixture f;
    g_hookedMessages.clear();
    // A thread hook (no module, this thread's id) sees only mouse messages bound for this thread,
    // which the background window guarantees.
    const HHOOK hook = ::SetWindowsHookExW(WH_MOUSE, RecordingHook, nullptr, ::GetCurrentThreadId());
    f.Click(321, 234);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    CHECK_EQ(321, static_cast<int>(cursor.x));
    CHECK_EQ(234, static_cast<int>(cursor.y));
    CHECK(::WindowFromPoint(cursor) == f.background);
    CHECK_EQ(1, Count(WM_LBUTTONDOWN));
    CHECK_EQ(1, Count(WM_LBUTTONUP));
    bool down = false;
    for (WPARAM m : g_hookedMessages)
        down = down || m == WM_LBUTTONDOWN;
    CHECK(down);
    ::UnhookWindowsHookEx(hook);
}

WINE_TEST(TrackMouseEventLeaveArrivesWithoutX) {
    MouseFixture f;
    const HWND window = ::CreateWindowExW(WS_EX_TOPMOST, LoggingClass(), L"leave", WS_POPUP | WS_VISIBLE, 100,
                                          100, 100, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    MoveCursorTo(150, 150);
    PumpInput();
    // Asks for one WM_MOUSELEAVE when the cursor leaves window; the hover time of 0 plays no part
    // with TME_LEAVE alone.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
    CHECK(::TrackMouseEvent(&track));
    g_windowMessages.clear();
    MoveCursorTo(600, 600);
    // The leave notice arrives later than the move, so the test pumps for up to 700 ms instead of
    // once.
    CHECK(PumpUntil([] { return Count(WM_MOUSELEAVE) > 0; }, 700));
    ::DestroyWindow(window);
}

WINE_TEST(ClickOutsideTheTrackedBarsEndsTracking) {
    MouseFixture f;
    StandInBar menu({100, 100, 200, 300}), submenu({200, 100, 300, 300});
    menu.Track();
    submenu.Track();
    // 600,500 lies outside both bars (x 100 to 300), so a single click ends them both.
    f.Click(600, 500);
    CHECK_EQ(1, menu.endings);
    CHECK_EQ(1, submenu.endings);
    // With the checks at the end of CloseUnlockedBarsSparesLockedBars: with no bar tracked the
    // answer is false, while with bars still tracked an untracked or locked bar gets true.
    CHECK(!f.mouse->IsTrackLost(&menu));  // nothing tracked any more
}

WINE_TEST(ClickInsideATrackedBarKeepsItOpen) {
    MouseFixture f;
    StandInBar menu({100, 100, 200, 300});
    menu.Track();
    // 150,150 lies inside the bar's rectangle of 100 to 200 by 100 to 300.
    f.Click(150, 150);
    CHECK_EQ(0, menu.endings);
}

WINE_TEST(ClickInAVisibleTrustedWindowKeepsTheBarsOpen) {
    MouseFixture f;
    StandInBar menu({100, 100, 200, 300});
    const HWND palette = ::CreateWindowExW(WS_EX_TOPMOST, LoggingClass(), L"palette", WS_POPUP | WS_VISIBLE, 400,
                                           400, 100, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    f.mouse->AddTrustedWindow(palette);
    menu.Track();
    f.Click(450, 450);
    CHECK_EQ(0, menu.endings);
    // Hidden, it is trusted no more.
    ::ShowWindow(palette, SW_HIDE);
    // With the palette hidden, the same point falls through to the background window and counts as
    // outside.
    f.Click(450, 450);
    CHECK_EQ(1, menu.endings);
    f.mouse->RemoveTrustedWindow(palette);
    ::DestroyWindow(palette);
}

WINE_TEST(MoveOutsideReachesUnlockedBarsInClientCoordinates) {
    MouseFixture f;
    StandInBar menu({100, 100, 200, 300}), locked({300, 100, 400, 300});
    menu.Track();
    locked.Track();
    // A locked bar gets no move notices; the unlocked one gets exactly one.
    locked.ChangeLockCounter(1);
    MoveCursorTo(620, 520);
    PumpInput();
    CHECK_EQ(1, menu.moves);
    // The bar gets the point in its own client coordinates, so the expected point is converted the
    // same way.
    POINT expected{620, 520};
    ::ScreenToClient(menu.window, &expected);
    CHECK_EQ(static_cast<int>(expected.x), static_cast<int>(menu.lastMove.x));
    CHECK_EQ(static_cast<int>(expected.y), static_cast<int>(menu.lastMove.y));
    CHECK_EQ(0, locked.moves);
    locked.ChangeLockCounter(-1);
}

WINE_TEST(MoveToTheLastPositionIsEatenWhileBarsAreTracked) {
    MouseFixture f;
    StandInBar menu({100, 100, 200, 300});
    MoveCursorTo(640, 480);
    PumpInput();
    // Not tracking: a move where the cursor already is reaches the window.
    g_windowMessages.clear();
    ::SetCursorPos(640, 480);
    PumpInput();
    const int untracked = Count(WM_MOUSEMOVE);
    menu.Track();
    g_windowMessages.clear();
    ::SetCursorPos(640, 480);
    PumpInput();
    CHECK_EQ(0, Count(WM_MOUSEMOVE));
    CHECK_EQ(0, menu.moves);
    // One pixel off is a real move and passes through.
    MoveCursorTo(641, 480);
    PumpInput();
    CHECK_EQ(1, Count(WM_MOUSEMOVE));
    CHECK_EQ(1, untracked);
}

WINE_TEST(IgnoreFlagEatsOneButtonUp) {
    MouseFixture f;
    MoveCursorTo(500, 500);
    PressLeftButton(true);
    PumpInput();
    // A popup opened on this press: its release is not for the popup.
    f.mouse->SetIgnoreNextButtonUp(TRUE);
    // Only this release is eaten; the click that follows still delivers its button-up, so the flag
    // covers a single one.
    PressLeftButton(false);
    PumpInput();
    CHECK_EQ(1, Count(WM_LBUTTONDOWN));
    CHECK_EQ(0, Count(WM_LBUTTONUP));
    f.Click(500, 500);
    CHECK_EQ(1, Count(WM_LBUTTONUP));
}

WINE_TEST(ClickInsideALockedBarClosesTheUnlockedOnes) {
    MouseFixture f;
    StandInBar menu({100, 100, 200, 300}), submenu({200, 100, 300, 300});
    menu.Track();
    submenu.Track();
    menu.ChangeLockCounter(1);
    // A click inside the locked menu ends only the unlocked submenu.
    f.Click(150, 150);
    CHECK_EQ(0, menu.endings);
    CHECK_EQ(1, submenu.endings);
    menu.ChangeLockCounter(-1);
}

WINE_TEST(CloseUnlockedBarsSparesLockedBars) {
    MouseFixture f;
    StandInBar first({100, 100, 150, 150}), second({150, 100, 200, 150}), third({200, 100, 250, 150}),
        fourth({250, 100, 300, 150});
    first.Track();
    second.Track();
    third.Track();
    fourth.Track();
    // Not while the first bar is unlocked.
    f.mouse->CloseUnlockedBars();
    CHECK_EQ(0, second.endings);
    // With first locked the close goes ahead: second and fourth end while the locked first and
    // third stay.
    first.ChangeLockCounter(1);
    third.ChangeLockCounter(1);
    f.mouse->CloseUnlockedBars();
    CHECK_EQ(0, first.endings);
    CHECK_EQ(1, second.endings);
    CHECK_EQ(0, third.endings);
    // Right behind a bar that left the list.
    CHECK_EQ(1, fourth.endings);
    CHECK(f.mouse->IsTrackLost(&first));  // locked
    CHECK(f.mouse->IsTrackLost(&second)); // not tracked
    CHECK(f.mouse->IsTrackLost(nullptr));
    first.ChangeLockCounter(-1);
    third.ChangeLockCounter(-1);
    CHECK(!f.mouse->IsTrackLost(&first));
}

WINE_TEST(LockTrackedBarsChangesEveryTrackedBar) {
    MouseFixture f;
    StandInBar one({100, 100, 150, 150}), two({150, 100, 200, 150}), idle({200, 100, 250, 150});
    one.Track();
    two.Track();
    // Raises the lock counter of each tracked bar by one; the bar never tracked stays at 0.
    f.mouse->LockTrackedBars(TRUE);
    CHECK_EQ(1, one.GetLockCounter());
    CHECK_EQ(1, two.GetLockCounter());
    CHECK_EQ(0, idle.GetLockCounter());
    f.mouse->LockTrackedBars(FALSE);
    CHECK_EQ(0, one.GetLockCounter());
}

WINE_TEST(FirstTrackedBarDropsTheHotControlOfAnotherSelectedBar) {
    MouseFixture f;
    StandInBar hot({100, 100, 150, 150}), opened({150, 100, 200, 150});
    // Gives the selected bar a hot index other than -1, so the reset is visible.
    hot.selected = 3;
    f.mouse->SetSelectedBar(&hot);
    opened.Track();
    CHECK_EQ(-1, hot.selected);
    // Clears the selection before hot goes out of scope.
    f.mouse->SetSelectedBar(nullptr);
}

WINE_TEST(BarThatDoesNotLeaveIsTakenOffTheList) {
    class StuckBar : public StandInBar {
    public:
        using StandInBar::StandInBar;
        // Counts the ending without StandInBar's own EndTracking, yet SendTrackLost must still
        // take the bar off the list.
        void EndTracking() override { ++endings; }
    };
    MouseFixture f;
    StuckBar stuck({100, 100, 150, 150});
    stuck.Track();
    f.mouse->SendTrackLost();
    CHECK_EQ(1, stuck.endings);
    CHECK(!f.mouse->IsTrackLost(&stuck));
}

// A top-level window with a child that watches for mouse leave.
class LeaveFixture : public MouseFixture {
public:
    LeaveFixture() {
        frame = ::CreateWindowExW(WS_EX_TOPMOST, LoggingClass(), L"frame", WS_POPUP | WS_VISIBLE, 100, 100, 200,
                                  200, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        child = ::CreateWindowExW(0, LoggingClass(), L"child", WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, frame,
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SetForegroundWindow(frame);
        // 200,200 is inside the child, which spans 150 to 250 on screen (frame at 100 plus offset
        // 50, 100 wide).
        MoveCursorTo(200, 200);
        PumpInput();
        g_windowMessages.clear();
    }
    ~LeaveFixture() {
        // Ends the leave watch before the frame and its child are destroyed.
        mouse->TrackMouseLeave(nullptr);
        ::DestroyWindow(frame);
    }
    HWND frame;
    HWND child;
};

WINE_TEST(TrackMouseLeaveOnAChildPostsLeaveWhenTheCursorLeaves) {
    LeaveFixture f;
    f.mouse->TrackMouseLeave(f.child);
    // The cursor stays inside the child, so 120 ms of pumping must bring no leave.
    PumpFor(120);
    CHECK_EQ(0, Count(WM_MOUSELEAVE));
    MoveCursorTo(500, 500);
    CHECK(PumpUntil([] { return Count(WM_MOUSELEAVE) > 0; }, 700));
    CHECK_EQ(1, Count(WM_MOUSELEAVE));
}

WINE_TEST(TrackMouseLeaveOnAChildPostsLeaveWhenItsFrameLosesActivation) {
    LeaveFixture f;
    f.mouse->TrackMouseLeave(f.child);
    const HWND other = ::CreateWindowExW(0, LoggingClass(), L"other", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50,
                                         nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetForegroundWindow(other);
    CHECK(PumpUntil([] { return Count(WM_MOUSELEAVE) > 0; }, 700));
    ::DestroyWindow(other);
}

WINE_TEST(WatchingAnotherWindowSendsLeaveToThePreviousOne) {
    LeaveFixture f;
    f.mouse->TrackMouseLeave(f.child);
    f.mouse->TrackMouseLeave(f.child);  // already watched: nothing
    CHECK_EQ(0, Count(WM_MOUSELEAVE));
    // The watch's timer (stopped here, so no tick posts a leave).
    CHECK(::KillTimer(f.child, CWtpMouseManager::kLeaveTimerId));
    // Moving the watch to the frame gives exactly one leave, counted without pumping, so it was
    // sent rather than posted.
    f.mouse->TrackMouseLeave(f.frame);
    CHECK_EQ(1, Count(WM_MOUSELEAVE));
}

}  // namespace
