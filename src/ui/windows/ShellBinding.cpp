/*
 * Manages the tray icon, tray menu and session notification for the main window. The constructor
 * records its own thread as the window thread. ChangeIcon, which lies behind AddTrayIcon,
 * RemoveTrayIcon and Apply, calls the shell directly on that thread and otherwise posts
 * kShellRequest to the main window, whose view calls Apply back on the window thread. The main
 * window's handle is looked up in the window binding on each call.
 */
#include "ui/windows/ShellBinding.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include "ResourceIds.h"
#include "framework/AfxState.h"
#include "foundation/TpnLog.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopText.h"
#include "ui/windows/WindowSystemBinding.h"
#include "winelib/WideText.h"

ShellBinding::ShellBinding(WindowSystemBinding& windows, const StringSource& texts, DWORD windowsMajorVersion)
    : _windows(windows), _texts(texts), _majorVersion(windowsMajorVersion), _windowThread(std::this_thread::get_id())
{
}

DWORD ShellBinding::SystemMajorVersion()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // Returns 0 when GetVersionExW fails. TrayIcon treats 0 as older than 6 and so picks the
    // classic icon.
    return GetVersionExW(&version) ? version.dwMajorVersion : 0;
}

HWND ShellBinding::MainWindow() const
{
    return _windows.Handle(desktop::DesktopWindow::Main);
}

void ShellBinding::AddTrayIcon()
{
    ChangeIcon(true);
}

void ShellBinding::RemoveTrayIcon()
{
    ChangeIcon(false);
}

void ShellBinding::Apply(WPARAM add)
{
    ChangeIcon(add != 0);
}

void ShellBinding::ChangeIcon(bool add)
{
    if (!OnWindowThread()) {
        if (!_windows.PostTo(MainWindow(), kShellRequest, add ? 1 : 0, 0))
            TPN_LOG(TPN_ERROR, "The tray icon change could not be handed to the window thread");
        return;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = MainWindow();
    // The icon is identified by uID 1 together with hWnd. NIM_DELETE therefore needs only these
    // fields to find the icon NIM_ADD made.
    data.uID = 1;
    if (!add) {
        Shell_NotifyIconW(NIM_DELETE, &data);
        return;
    }
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = desktop::WM_TRAY_NOTIFY;
    data.hIcon = TrayIcon();
    lstrcpynW(data.szTip, L"Vizirivo Zivav", ARRAYSIZE(data.szTip));
    // The behaviour of version 3 is named, but no version is asked of the shell.
    data.uVersion = NOTIFYICON_VERSION;
    if (!Shell_NotifyIconW(NIM_ADD, &data))
        TPN_LOG(TPN_WARNING, "The tray icon could not be added");
}

HICON ShellBinding::TrayIcon() const
{
    // For example, major version 6 or 10 selects IDI_PROGRAM, while 5 or 0 selects
    // IDI_PROGRAM_CLASSIC.
    const int iconId = _majorVersion >= 6 ? IDI_PROGRAM : IDI_PROGRAM_CLASSIC;
    const HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(iconId));
    if (!icon)
        TPN_LOG(TPN_ERROR, "Icon %d is missing from the resource module", iconId);
    return icon;
}

void ShellBinding::ShowTrayMenu(const std::vector<desktop::TrayMenuItem>& items)
{
    const HWND main = MainWindow();
    // The menu is rebuilt from items on every call. It is destroyed once TrackPopupMenu returns,
    // which happens only after the menu has closed.
    HMENU menu = CreatePopupMenu();
    for (const desktop::TrayMenuItem& item : items) {
        if (item.IsSeparator()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::u16string text = LoadResourceString(_texts, item.textId);
        AppendMenuW(menu, MF_STRING | (item.grey ? MF_GRAYED : MF_ENABLED), static_cast<UINT_PTR>(item.command),
                    AsWide(text));
        if (item.isDefault)
            SetMenuDefaultItem(menu, static_cast<UINT>(item.command), FALSE);
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // The owner window is brought to the foreground so the menu can be dismissed by clicking
    // elsewhere.
    SetForegroundWindow(main);
    // Without TPM_RETURNCMD, the chosen item arrives at the main window as a WM_COMMAND with
    // HIWORD 0. MainWindowView passes that to the controller as an app event when the id is in
    // range.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, main, nullptr);
    // Without it the menu may not close when the user clicks elsewhere.
    PostMessageW(main, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

bool ShellBinding::RegisterSessionNotification(int& error)
{
    // NOTIFY_FOR_THIS_SESSION, which Wine's header lacks.
    constexpr DWORD kThisSessionOnly = 0;
    if (WTSRegisterSessionNotification(MainWindow(), kThisSessionOnly))
        return true;
    // On failure, error receives GetLastError's code; on success it is left as it was.
    error = static_cast<int>(GetLastError());
    return false;
}
