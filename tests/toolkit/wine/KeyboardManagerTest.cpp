// The thread's keyboard hooks with real key presses (SendInput) under Wine's
// null driver: clients eat keys, Alt ends the tracking of a stand-in bar,
// losing activation ends it too, and the hooks live exactly while there are
// clients.
#include <windows.h>

#include <vector>

#include "InputDriver.h"
#include "StandInBar.h"
#include "toolkit/common/KeyboardManager.h"
#include "toolkit/common/MouseManager.h"
#include "winelib/WineCheck.h"

namespace {

// The keys that reached the focused window.
std::vector<WPARAM> g_windowKeys;

// Records both plain and Alt-held key-downs, so a test can tell whether a key got past the hooks.
LRESULT CALLBACK FocusProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
        g_windowKeys.push_back(wParam);
    // Alt released would open the system menu in a modal loop.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU)
        return 0;
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// A hook client that answers every call with the value it was built with; the tests below expect 0
// to defer to the client registered before it (and to eat the key when no client answers
// otherwise), 1 to eat the key and 2 to let it through.
class KeyClient : public CWtpHookManagerHookAble {
public:
    explicit KeyClient(int answer) : m_answer(answer) {}
    int OnHookMessage(HWND hWnd, UINT message, WPARAM& wParam, LPARAM&, LRESULT&) override {
        // Only key-downs that come with a null window are recorded; every call still returns
        // m_answer.
        if (hWnd == nullptr && message == WM_KEYDOWN)
            keys.push_back(wParam);
        return m_answer;
    }
    std::vector<WPARAM> keys;

private:
    int m_answer;
};

// A focused top-level window of this thread that takes the keys.
class KeyFixture {
public:
    KeyFixture() {
        window = ::CreateWindowExW(0, TestWindowClass(L"TpnKeyFocus", FocusProc), L"keys",
                                   WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
        ::SetForegroundWindow(window);
        ::SetFocus(window);
        // Pumping lets the activation and focus messages settle, and the clear drops anything they
        // logged, so each test starts with no keys.
        PumpInput();
        g_windowKeys.clear();
    }
    ~KeyFixture() {
        ::DestroyWindow(window);
        // Pumps so the window's last messages are handled before the next test builds its fixture.
        PumpInput();
    }
    // A press and release; the release is pumped too.
    void Type(WORD key) {
        SendKey(key, true);
        SendKey(key, false);
        PumpInput();
    }
    HWND window;
    CWtpKeyboardManager* keyboard = CWtpKeyboardManager::Instance();
    CWtpMouseManager* mouse = CWtpMouseManager::Instance();
};

bool Saw(const std::vector<WPARAM>& keys, WPARAM key) {
    for (WPARAM k : keys)
        if (k == key)
            return true;
    return false;
}

WINE_TEST(PostedKeysDoNotReachTheHooks) {
    KeyFixture f;
    KeyClient client(0);
    f.keyboard->HookKeyboard(&client);
    ::PostMessageW(f.window, WM_KEYDOWN, 'P', 1);
    PumpInput();
    CHECK(client.keys.empty());
    CHECK(Saw(g_windowKeys, 'P'));
    f.keyboard->UnhookKeyboard(&client);
}

WINE_TEST(ClientAnsweringZeroEatsEveryKeyWhileRegistered) {
    KeyFixture f;
    KeyClient client(0);
    f.keyboard->HookKeyboard(&client);
    f.Type('A');
    f.Type(VK_RETURN);
    CHECK(Saw(client.keys, 'A'));
    CHECK(Saw(client.keys, VK_RETURN));
    CHECK(g_windowKeys.empty());
    f.keyboard->UnhookKeyboard(&client);
    // Once unhooked, the client sees nothing more and B reaches the window.
    f.Type('B');
    CHECK(Saw(g_windowKeys, 'B'));
    CHECK(!Saw(client.keys, 'B'));
}

WINE_TEST(FirstAnswerOtherThanZeroDecides) {
    KeyFixture f;
    KeyClient first(1), passing(2), silent(0);
    f.keyboard->HookKeyboard(&first);
    f.keyboard->HookKeyboard(&passing);
    f.keyboard->HookKeyboard(&silent);
    // silent (0) asks passing, whose 2 lets the key through; first is not asked.
    f.Type('C');
    CHECK(Saw(silent.keys, 'C'));
    CHECK(Saw(passing.keys, 'C'));
    CHECK(!Saw(first.keys, 'C'));
    CHECK(Saw(g_windowKeys, 'C'));
    // With passing gone, silent's 0 falls through to first, whose 1 eats D.
    f.keyboard->UnhookKeyboard(&passing);
    f.Type('D');
    CHECK(Saw(first.keys, 'D'));
    CHECK(!Saw(g_windowKeys, 'D'));
    f.keyboard->UnhookKeyboard(&silent);
    f.keyboard->UnhookKeyboard(&first);
}

WINE_TEST(AltAloneEndsTrackingAndIsEaten) {
    KeyFixture f;
    KeyClient client(2);
    f.keyboard->HookKeyboard(&client);
    StandInBar bar({400, 100, 500, 200});
    bar.Track();
    // The first Alt press while the bar tracks ends the tracking and is eaten before any client is
    // asked.
    SendKey(VK_MENU, true);
    PumpInput();
    CHECK_EQ(1, bar.endings);
    CHECK(!Saw(g_windowKeys, VK_MENU));
    CHECK(!Saw(client.keys, VK_MENU));
    // Held down, Alt repeats: the repeat passes.
    SendKey(VK_MENU, true);
    PumpInput();
    CHECK(Saw(g_windowKeys, VK_MENU));
    SendKey(VK_MENU, false);
    PumpInput();
    f.keyboard->UnhookKeyboard(&client);
}

WINE_TEST(AltUnderATrackingLockGoesToTheClients) {
    KeyFixture f;
    KeyClient client(2);
    f.keyboard->HookKeyboard(&client);
    StandInBar bar({400, 100, 500, 200});
    bar.Track();
    // A tracking lock keeps Alt from ending the bar's tracking; the -1 afterwards brings the count
    // back before the checks.
    f.mouse->ChangeTrackingLock(1);
    f.Type(VK_MENU);
    f.mouse->ChangeTrackingLock(-1);
    CHECK_EQ(0, bar.endings);
    CHECK(Saw(client.keys, VK_MENU));
    f.keyboard->UnhookKeyboard(&client);
}

WINE_TEST(LosingActivationEndsTracking) {
    KeyFixture f;
    KeyClient client(2);
    f.keyboard->HookKeyboard(&client);
    StandInBar bar({400, 100, 500, 200});
    bar.Track();
    ::SendMessageW(f.window, WM_ACTIVATEAPP, TRUE, 0);
    CHECK_EQ(0, bar.endings);
    ::SendMessageW(f.window, WM_ACTIVATEAPP, FALSE, 0);
    CHECK_EQ(1, bar.endings);
    f.keyboard->UnhookKeyboard(&client);
}

WINE_TEST(HooksExistExactlyWhileThereAreClients) {
    CWtpKeyboardManager* keyboard = CWtpKeyboardManager::Instance();
    KeyClient one(0), two(0);
    // The hooks are expected absent at the start, which needs every earlier test to have unhooked
    // its clients.
    CHECK(keyboard->GetKeyboardHook() == nullptr);
    keyboard->HookKeyboard(&one);
    keyboard->HookKeyboard(&two);
    const HHOOK keys = keyboard->GetKeyboardHook();
    CHECK(keys != nullptr);
    CHECK(keyboard->GetCallWndProcHook() != nullptr);
    keyboard->UnhookKeyboard(&one);
    // Removing one of two clients keeps the same hook handle.
    CHECK(keyboard->GetKeyboardHook() == keys);
    keyboard->UnhookKeyboard(&two);
    CHECK(keyboard->GetKeyboardHook() == nullptr);
    CHECK(keyboard->GetCallWndProcHook() == nullptr);
    // Already removed.
    CHECK(!::UnhookWindowsHookEx(keys));
}

}  // namespace
