// The notification area for the main window: its tray icon (id 1, callback
// WM_TRAY_NOTIFY, tip "Vizirivo Zivav"), the tray menu and the console
// session notices.
//
// The icon calls may come from a thread the host library started, which
// must not call Win32: there they go to the main window as kShellRequest,
// which the window thread hands back through Apply.
#pragma once

#include <windows.h>

#include <thread>

#include "ui/core/DesktopPorts.h"
#include "ui/core/StringSource.h"

class WindowSystemBinding;

class ShellBinding final : public desktop::ShellPort {
public:
    // The main window's private message for icon calls of other threads
    // (wParam 1 add, 0 remove).
    static constexpr UINT kShellRequest = WM_APP + 1;

    // windowsMajorVersion picks the icon: 100 from 6 on, else 101.
    ShellBinding(WindowSystemBinding& windows, const StringSource& texts, DWORD windowsMajorVersion);

    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    void ShowTrayMenu(const std::vector<desktop::TrayMenuItem>& items) override;
    bool RegisterSessionNotification(int& error) override;

    // A kShellRequest on the window thread.
    void Apply(WPARAM add);
    // The tray's icon from the resource module (null, logged, when missing).
    HICON TrayIcon() const;
    // The system's major version (GetVersionExW).
    static DWORD SystemMajorVersion();

private:
    bool OnWindowThread() const { return std::this_thread::get_id() == _windowThread; }
    HWND MainWindow() const;
    void ChangeIcon(bool add);

    WindowSystemBinding& _windows;
    const StringSource& _texts;
    const DWORD _majorVersion;
    const std::thread::id _windowThread;
};
