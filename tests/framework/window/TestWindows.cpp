/*
 * Keeps one process-wide log string that Note appends to with single-space separators. Creates
 * test windows of the framework's default class. Gives each caller a popup window and a
 * pass-through message hook on the calling thread, which Release undoes together.
 */
#include "TestWindows.h"

namespace {

LRESULT CALLBACK PassHook(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

std::string& HandlerLog()
{
    static std::string log;
    return log;
}

void Note(const std::string& entry)
{
    std::string& log = HandlerLog();
    if (!log.empty())
        log += ' ';
    log += entry;
}

BOOL CreateTestWindow(CWnd& wnd, HWND parent, UINT id)
{
    const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP;
    return wnd.CreateEx(0, nullptr, L"test", style, 0, 0, 100, 100, parent,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

ThreadWindowAndHook::ThreadWindowAndHook()
    : window(CreateWindowExW(0, L"STATIC", L"per-thread", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr)),
      hook(SetWindowsHookExW(WH_GETMESSAGE, PassHook, nullptr, GetCurrentThreadId()))
{
}

bool ThreadWindowAndHook::Release()
{
    // The && short-circuits: if either handle is missing nothing is released, and the window is
    // destroyed only after unhooking succeeds.
    return window && hook && UnhookWindowsHookEx(hook) && DestroyWindow(window);
}
