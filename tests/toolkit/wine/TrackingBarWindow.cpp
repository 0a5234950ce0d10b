// The program of the toolkit's Xvfb test: a 380 x 280 frame at (10, 10) and
// a stand-in bar (100 x 150 at (200, 40)) in tracking mode, driven by
// xdotool. It says each step on its own line:
//   "ready": the bar is tracked; a click on the frame must end tracking;
//   "tracking ended by a click", "tracking again": Alt must end it now;
//   "tracking ended by Alt", "watching": moving over the bar and out again
//   must bring WM_MOUSELEAVE ("mouse over the bar", "mouse left the bar"),
// and ends with 0; without the input it ends with 1 after 30 seconds.
#include <windows.h>

#include <cstdio>

#include "InputDriver.h"
#include "StandInBar.h"
#include "toolkit/common/HookManager.h"
#include "toolkit/common/KeyboardManager.h"
#include "toolkit/common/MouseManager.h"
#include "winelib/EntryGuard.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

enum Phase { waitingForClick, waitingForAlt, watchingLeave };
Phase g_phase = waitingForClick;

void ShowBar(HWND bar) {
    ::SetWindowPos(bar, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// A bar that closes (hides) when it leaves tracking mode, as a menu does.
class ClosingBar : public StandInBar {
public:
    using StandInBar::StandInBar;
    void EndTracking() override {
        StandInBar::EndTracking();
        ::ShowWindow(window, SW_HIDE);
        if (g_phase == waitingForClick) {
            Say("tracking ended by a click");
            g_phase = waitingForAlt;
            // Opened again once the manager is done closing it.
            s_reopening = this;
            ::SetTimer(nullptr, 0, 10, &Reopen);
        } else if (g_phase == waitingForAlt) {
            Say("tracking ended by Alt");
            g_phase = watchingLeave;
            ShowBar(window);
            Say("watching");
        }
    }

private:
    static void CALLBACK Reopen(HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        ShowBar(s_reopening->window);
        s_reopening->Track();
        Say("tracking again");
    }
    static inline ClosingBar* s_reopening = nullptr;
};

// Watches the bar's own messages through the hook manager.
class LeaveWatcher : public CWtpHookManagerHookAble {
public:
    int OnHookMessage(HWND hWnd, UINT message, WPARAM&, LPARAM&, LRESULT&) override {
        if (g_phase != watchingLeave)
            return 0;
        if (message == WM_MOUSEMOVE && !m_over) {
            m_over = true;
            Say("mouse over the bar");
            CWtpMouseManager::Instance()->TrackMouseLeave(hWnd);
        } else if (message == WM_MOUSELEAVE && m_over) {
            Say("mouse left the bar");
            ::PostQuitMessage(0);
        }
        return 0;
    }

private:
    bool m_over = false;
};

// Lets every key pass: the keyboard hook is installed while it is registered.
class PassingKeys : public CWtpHookManagerHookAble {
public:
    int OnHookMessage(HWND, UINT, WPARAM&, LPARAM&, LRESULT&) override { return 2; }
};

void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(1); }

// The frame in the window colour, so that the bar stands out on the screenshot.
const wchar_t* FrameClass() { return TestWindowClass(L"TpnTrackingFrame", ::DefWindowProcW, COLOR_WINDOW); }

int Run() {
    // Captioned, so that the X server gives it the keyboard focus; without a
    // system menu, so that Alt opens no menu of its own.
    const HWND frame = ::CreateWindowExW(0, FrameClass(), L"frame", WS_CAPTION | WS_VISIBLE, 10, 10, 380,
                                         280, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetForegroundWindow(frame);
    ClosingBar bar({200, 40, 300, 190});
    LeaveWatcher watcher;
    PassingKeys keys;
    CWtpHookManager::Instance()->SetHook(bar.window, &watcher);
    CWtpKeyboardManager::Instance()->HookKeyboard(&keys);
    bar.Track();
    ::SetTimer(nullptr, 0, 30000, GiveUp);
    Say("ready");
    MSG message;
    int code = 1;
    while (const BOOL got = ::GetMessageW(&message, nullptr, 0, 0)) {
        if (got == -1)
            break;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (message.message == WM_QUIT)
        code = static_cast<int>(message.wParam);
    CWtpKeyboardManager::Instance()->UnhookKeyboard(&keys);
    CWtpHookManager::Instance()->RemoveHook(bar.window);
    ::DestroyWindow(frame);
    return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return GuardEntry("WinMain", 3, [] { return Run(); }); }
