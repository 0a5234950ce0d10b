/*
 * Creates the bar as a bordered topmost popup over the given screen rectangle and shows it without
 * activating it. Track registers it with the mouse manager, EndTracking counts each ending and
 * unregisters it, and destruction unregisters it before destroying the window.
 */
#include "StandInBar.h"

#include "InputDriver.h"
#include "toolkit/common/MouseManager.h"

StandInBar::StandInBar(RECT area) {
    window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, PlainWindowClass(), L"bar",
                               WS_POPUP | WS_BORDER, area.left, area.top, area.right - area.left,
                               area.bottom - area.top, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // Shown as menus are: the active window keeps the focus and the keys.
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

StandInBar::~StandInBar() {
    CWtpMouseManager::Instance()->RemoveTrack(this);
    if (window)
        ::DestroyWindow(window);
}

void StandInBar::Track() { CWtpMouseManager::Instance()->SetTrack(this); }

void StandInBar::EndTracking() {
    ++endings;
    CWtpMouseManager::Instance()->RemoveTrack(this);
}

int StandInBar::IsPointInWindow(POINT point) const {
    RECT area;
    // GetWindowRect fails on a null or destroyed window, so such a bar counts every point as
    // outside.
    return ::GetWindowRect(window, &area) && ::PtInRect(&area, point) ? 1 : 0;
}
