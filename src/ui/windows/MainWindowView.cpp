/*
 * The hidden main window's view. CreateHidden builds the window from its template. During that,
 * OnInitDialog binds the handle as DesktopWindow::Main and lets the controller initialise. The
 * window then gets its icon, is hidden and is titled. OnWndMsg first offers the program's message
 * range to the controller. It then routes tray-menu commands, two timers, power and session
 * notices, and shell requests, and leaves the rest to CDialog.
 */
#include "ui/windows/MainWindowView.h"

#include <wtsapi32.h>

#include "ResourceIds.h"
#include "foundation/TpnLog.h"
#include "framework/AfxState.h"
#include "ui/core/DesktopMessages.h"
#include "ui/windows/ShellBinding.h"
#include "ui/windows/WindowSystemBinding.h"

MainWindowView::MainWindowView(desktop::MainWindow& controller, WindowSystemBinding& windows, ShellBinding& shell)
    : CDialog(IDD_MAIN_WINDOW), _controller(controller), _windows(windows), _shell(shell)
{
}

BOOL MainWindowView::CreateHidden()
{
    if (!Create(IDD_MAIN_WINDOW))
        return FALSE;
    // A missing icon is only logged; WM_SETICON then receives a null icon and creation still
    // succeeds.
    const HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PROGRAM));
    if (!icon)
        TPN_LOG(TPN_ERROR, "Icon %d is missing from the resource module", IDI_PROGRAM);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ShowWindow(SW_HIDE);
    SetWindowText(L"Vizirivo Zivav Tray");
    UpdateWindow(m_hWnd);
    return TRUE;
}

BOOL MainWindowView::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The handle is bound before the controller's OnInitDialog runs, so anything the controller
    // looks up through the window binding already finds Main.
    _windows.Bind(desktop::DesktopWindow::Main, m_hWnd);
    _controller.OnInitDialog();
    return TRUE;
}

BOOL MainWindowView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A message in the WM_TRAY_NOTIFY to WM_MESSAGE_RECEIVED range that the controller declines
    // falls through to the switch and then to CDialog.
    if (message >= desktop::WM_TRAY_NOTIFY && message <= desktop::WM_MESSAGE_RECEIVED &&
        _controller.HandleMessage(message, wParam, static_cast<intptr_t>(lParam))) {
        *result = 0;
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
        // HIWORD 0 marks a menu command rather than a control notification. Only ids from
        // APP_EVENT_START_PEER to APP_EVENT_QUIT go to the controller as app events.
        if (HIWORD(wParam) == 0 && LOWORD(wParam) >= desktop::APP_EVENT_START_PEER &&
            LOWORD(wParam) <= desktop::APP_EVENT_QUIT) {
            _controller.OnAppEvent(LOWORD(wParam), 0);
            *result = 0;
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam == desktop::TIMER_SHOW_BUDDIES || wParam == desktop::TIMER_RELOGIN) {
            _controller.OnTimer(static_cast<int>(wParam));
            *result = 0;
            return TRUE;
        }
        break;
    case WM_POWERBROADCAST:
        // The default handling runs as well.
        _controller.OnPowerBroadcast(static_cast<int>(wParam));
        break;
    case WM_WTSSESSION_CHANGE:
        _controller.OnSessionChange(static_cast<int>(wParam), static_cast<uint32_t>(lParam));
        *result = 0;
        return TRUE;
    // This message is posted by ShellBinding from other threads. Here, on the window thread, Apply
    // carries out the icon change.
    case ShellBinding::kShellRequest:
        _shell.Apply(wParam);
        *result = 0;
        return TRUE;
    default:
        break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}
