// The desktop windows as the controllers see them: a target per window
// that any thread may post to, and the window's timers.
//
// Posts go through one relay thread of Wine's own: the XMPP worker, the
// peer subscription and the address watcher are threads the host library
// started, which must not call Win32 themselves. A post only queues (no
// Win32 call), the relay posts the message to the window's current handle.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "ui/core/DesktopPorts.h"

class WindowSystemBinding final : public desktop::WindowSystem {
public:
    WindowSystemBinding();
    // Stops the relay after the messages queued so far.
    ~WindowSystemBinding() override;
    WindowSystemBinding(const WindowSystemBinding&) = delete;
    WindowSystemBinding& operator=(const WindowSystemBinding&) = delete;

    // The window's handle from now on (null while it has none: posts to it
    // are refused and logged).
    void Bind(desktop::DesktopWindow window, HWND handle);
    HWND Handle(desktop::DesktopWindow window) const;
    // Posts through the relay to a window of the program by handle.
    bool PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    MessageTarget& Target(desktop::DesktopWindow window) override;
    void SetTimer(desktop::DesktopWindow window, int id, uint32_t milliseconds) override;
    void KillTimer(desktop::DesktopWindow window, int id) override;

private:
    class WindowTarget;
    struct Post {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    static DWORD WINAPI RelayMain(void* self);
    void Relay();

    std::map<desktop::DesktopWindow, std::unique_ptr<WindowTarget>> _targets;
    std::mutex _mutex;
    std::condition_variable _queued;
    std::deque<Post> _queue;
    bool _stopping = false;
    HANDLE _relay = nullptr;
};
