/*
 * Lets any thread post messages to the four desktop windows without itself calling Win32. Each
 * window has a WindowTarget that holds its current handle atomically. A target's post reads the
 * handle and hands the message to PostTo, which only appends it to a mutex-guarded queue and wakes
 * the relay thread. The relay posts each message in queue order with PostMessageW, outside the
 * lock. Destruction sets _stopping and joins the relay, which leaves only after the queue is
 * empty.
 */
#include "ui/windows/WindowSystemBinding.h"

#include "foundation/TpnLog.h"
#include "winelib/EntryGuard.h"

using desktop::DesktopWindow;

namespace {

const char* WindowName(DesktopWindow window)
{
    switch (window) {
    case DesktopWindow::Main:
        return "main window";
    case DesktopWindow::Login:
        return "login dialog";
    case DesktopWindow::AccountSetup:
        return "account set-up page";
    case DesktopWindow::BuddyList:
        return "buddy list";
    }
    // Reached only for a value outside the four named windows.
    return "window";
}

} // namespace

class WindowSystemBinding::WindowTarget final : public MessageTarget {
public:
    WindowTarget(WindowSystemBinding& owner, DesktopWindow window) : _owner(owner), _window(window) {}

    bool post(uint32_t messageId, uintptr_t wParam, intptr_t lParam) override
    {
        // The handle is read at post time, so a message goes to whichever handle Bind recorded
        // last, and is dropped while none is bound.
        const HWND handle = _handle.load();
        if (!handle) {
            TPN_LOG(TPN_WARNING, "Message %u to the %s dropped: it has no window", messageId, WindowName(_window));
            return false;
        }
        return _owner.PostTo(handle, messageId, wParam, lParam);
    }
    long id() const override { return static_cast<long>(reinterpret_cast<intptr_t>(_handle.load())); }

    std::atomic<HWND> _handle{nullptr};

private:
    WindowSystemBinding& _owner;
    const DesktopWindow _window;
};

WindowSystemBinding::WindowSystemBinding()
{
    // Every window gets its target here, so the at() lookups below find a target for each of these
    // four values.
    for (DesktopWindow window :
         {DesktopWindow::Main, DesktopWindow::Login, DesktopWindow::AccountSetup, DesktopWindow::BuddyList})
        _targets[window] = std::make_unique<WindowTarget>(*this, window);
    _relay = CreateThread(nullptr, 0, &WindowSystemBinding::RelayMain, this, 0, nullptr);
    // Without a relay, PostTo refuses every post.
    if (!_relay)
        TPN_LOG(TPN_ERROR, "The window message relay could not be started: error %u", static_cast<unsigned>(GetLastError()));
}

WindowSystemBinding::~WindowSystemBinding()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _queued.notify_one();
    if (_relay) {
        WaitForSingleObject(_relay, INFINITE);
        CloseHandle(_relay);
    }
}

void WindowSystemBinding::Bind(DesktopWindow window, HWND handle)
{
    // An atomic store, because posting threads may read the handle at the same moment.
    _targets.at(window)->_handle = handle;
}

HWND WindowSystemBinding::Handle(DesktopWindow window) const
{
    return _targets.at(window)->_handle.load();
}

bool WindowSystemBinding::PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Nothing is queued once shutdown has begun or when the relay never started.
        if (_stopping || !_relay)
            return false;
        _queue.push_back({window, message, wParam, lParam});
    }
    _queued.notify_one();
    return true;
}

MessageTarget& WindowSystemBinding::Target(DesktopWindow window)
{
    return *_targets.at(window);
}

void WindowSystemBinding::SetTimer(DesktopWindow window, int id, uint32_t milliseconds)
{
    const HWND handle = Handle(window);
    if (!handle || !::SetTimer(handle, static_cast<UINT_PTR>(id), milliseconds, nullptr))
        TPN_LOG(TPN_ERROR, "Timer %d of the %s could not be set", id, WindowName(window));
}

void WindowSystemBinding::KillTimer(DesktopWindow window, int id)
{
    if (const HWND handle = Handle(window))
        ::KillTimer(handle, static_cast<UINT_PTR>(id));
}

DWORD WINAPI WindowSystemBinding::RelayMain(void* self)
{
    return GuardEntry("WindowSystemBinding::Relay", DWORD{1}, [self] {
        static_cast<WindowSystemBinding*>(self)->Relay();
        return DWORD{0};
    });
}

void WindowSystemBinding::Relay()
{
    for (;;) {
        Post post{};
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _queued.wait(lock, [this] { return _stopping || !_queue.empty(); });
            // Reached only when stopping with an empty queue, so messages queued before
            // destruction are still posted.
            if (_queue.empty())
                return;
            post = _queue.front();
            _queue.pop_front();
        }
        if (!PostMessageW(post.window, post.message, post.wParam, post.lParam))
            TPN_LOG(TPN_ERROR, "Message %u could not be posted to window %p: error %u", post.message,
                    static_cast<void*>(post.window), static_cast<unsigned>(GetLastError()));
    }
}
