/*
 * Makes the buddy list's message-only window and routes its timers, commands and all other
 * messages to the controller once Attach has set it. Until then, or when the controller declines a
 * message, the base window handles it.
 */
#include "ui/windows/BuddyListWindow.h"

#include "foundation/TpnLog.h"
#include "ui/core/BuddyListDlg.h"

BOOL BuddyListWindow::Create()
{
    // HWND_MESSAGE as parent makes a window that is never shown and only receives messages sent or
    // posted to it.
    if (CreateEx(0, L"STATIC", L"Vizirivo Zivav Buddies", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr))
        return TRUE;
    TPN_LOG(TPN_ERROR, "The buddy list's window could not be made: error %u", static_cast<unsigned>(GetLastError()));
    return FALSE;
}

BOOL BuddyListWindow::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    bool handled = false;
    if (_controller) {
        if (message == WM_TIMER)
            handled = _controller->OnTimer(static_cast<int>(wParam));
        else if (message == WM_COMMAND)
            handled = _controller->OnCommand(LOWORD(wParam));
        else
            handled = _controller->HandleMessage(message, wParam, static_cast<intptr_t>(lParam));
    }
    // A message the controller handled answers 0 and TRUE, so the base class never sees it.
    if (!handled)
        return CWnd::OnWndMsg(message, wParam, lParam, result);
    *result = 0;
    return TRUE;
}
