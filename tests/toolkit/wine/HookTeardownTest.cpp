// The keyboard and mouse managers leave no hook behind: a thread's end and
// the exit clean-up destroy them while user32 still serves the thread, and
// their own calls remove the hooks. A probe made before the managers is
// destroyed after them and checks both.
#include <windows.h>

#include <string>
#include <vector>

#include "framework/AfxState.h"
#include "toolkit/common/KeyboardManager.h"
#include "toolkit/common/MouseManager.h"
#include "winelib/WineCheck.h"

namespace {

std::vector<std::string> g_lines;

class PassingClient : public CWtpHookManagerHookAble {
public:
    int OnHookMessage(HWND, UINT, WPARAM&, LPARAM&, LRESULT&) override { return 2; }
};

class HookProbe {
public:
    ~HookProbe() {
        const HWND window = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                              nullptr, nullptr);
        const bool userWorks = window != nullptr && ::DestroyWindow(window);
        // A hook still installed would be removed here.
        const bool gone = keys && calls && mouse && !::UnhookWindowsHookEx(keys) && !::UnhookWindowsHookEx(calls) &&
                          !::UnhookWindowsHookEx(mouse);
        g_lines.push_back(name + (userWorks ? " user32 works" : " user32 gone") +
                          (gone ? ", hooks removed" : ", hooks left"));
    }
    std::string name;
    HHOOK keys = nullptr;
    HHOOK calls = nullptr;
    HHOOK mouse = nullptr;
};

CThreadLocal<HookProbe> g_probe;
PassingClient g_client;

// Makes the probe, then the managers with all three hooks.
void HookEverything(const char* name) {
    HookProbe* probe = g_probe.GetData();
    probe->name = name;
    CWtpKeyboardManager* keyboard = CWtpKeyboardManager::Instance();
    keyboard->HookKeyboard(&g_client);
    probe->keys = keyboard->GetKeyboardHook();
    probe->calls = keyboard->GetCallWndProcHook();
    probe->mouse = CWtpMouseManager::Instance()->GetMouseHook();
}

DWORD WINAPI HookingThread(void*) {
    HookEverything("thread");
    return 0;
}

WINE_TEST(ThreadEndRemovesItsHooks) {
    g_lines.clear();
    const HANDLE thread = ::CreateThread(nullptr, 0, HookingThread, nullptr, 0, nullptr);
    CHECK_EQ(static_cast<unsigned>(WAIT_OBJECT_0), static_cast<unsigned>(::WaitForSingleObject(thread, 5000)));
    ::CloseHandle(thread);
    CHECK(g_lines == std::vector<std::string>({"thread user32 works, hooks removed"}));
}

WINE_TEST(ExitCleanupRemovesTheMainThreadsHooks) {
    g_lines.clear();
    HookEverything("exit");
    AfxRunExitCleanup();
    CHECK(g_lines == std::vector<std::string>({"exit user32 works, hooks removed"}));
}

}  // namespace
