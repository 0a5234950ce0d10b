// The hook manager on real windows under Wine's null driver: the order in
// which clients see a window's messages, their answers, and the window's
// procedure chain when other subclasses come and go around the hook.
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "InputDriver.h"
#include "framework/AfxState.h"
#include "toolkit/common/HookManager.h"
#include "winelib/WineCheck.h"

namespace {

// The only message that the clients and LoggingProc log, together with its wParam.
constexpr UINT kProbe = WM_USER + 5;

// What reached whom, in order: "window 5", "A", "foreign"...
std::vector<std::string> g_log;

// Also logs WM_NCDESTROY, the last message a window receives, so the tests can see whether
// destruction reached the window's own procedure.
LRESULT CALLBACK LoggingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProbe)
        g_log.push_back("window " + std::to_string(wParam));
    if (message == WM_NCDESTROY)
        g_log.push_back("window destroyed");
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

const wchar_t* LoggingClass() { return TestWindowClass(L"TpnHookLogging", LoggingProc); }

// A subclass made by someone else, on top of whatever the window has.
WNDPROC g_foreignPrevious = nullptr;
// Forwards to g_foreignPrevious, which each test sets to the procedure that ForeignProc replaced.
LRESULT CALLBACK ForeignProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProbe)
        g_log.push_back("foreign");
    return ::CallWindowProcW(g_foreignPrevious, hWnd, message, wParam, lParam);
}

// Procedures and handles compared by address.
template <class T>
const void* Address(T value) {
    return reinterpret_cast<const void*>(value);
}

WNDPROC CurrentProc(HWND hWnd) { return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)); }

// The answers, as the tests show: 0 passes the message to the next client, 1 returns the client's
// result without running the procedure, and 2 skips the other clients but still runs the
// procedure.
class Client : public CWtpHookManagerHookAble {
public:
    Client(const char* name, int answer, int* deletions = nullptr)
        : m_name(name), m_answer(answer), m_deletions(deletions) {}
    ~Client() override {
        if (m_deletions)
            ++*m_deletions;
    }
    int OnHookMessage(HWND hWnd, UINT message, WPARAM& wParam, LPARAM&, LRESULT& result) override {
        if (message != kProbe)
            return 0;
        g_log.push_back(m_name);
        // Records the thread's last-sent message as it is while the hook runs.
        lastSent = AfxGetThreadState()->m_lastSentMsg;
        const int answer = m_answer;
        // A nonzero newWParam replaces wParam for the later clients and for the window.
        if (newWParam)
            wParam = newWParam;
        result = 42;
        // Last, from a copy: the action may delete this client.
        if (action) {
            const std::function<void(HWND)> act = action;
            act(hWnd);
        }
        return answer;
    }

    WPARAM newWParam = 0;
    MSG lastSent{};
    std::function<void(HWND)> action;

private:
    std::string m_name;
    int m_answer;
    // Incremented by the destructor and shared among clients, so a test can count deletions.
    int* m_deletions;
};

// A hooked window of the logging class and a fresh log.
class HookFixture {
public:
    HookFixture() {
        g_log.clear();
        window = ::CreateWindowExW(0, LoggingClass(), L"hooked", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
        // The class procedure from before any hook, so tests can check that it comes back.
        original = CurrentProc(window);
    }
    ~HookFixture() {
        // Several tests destroy the window themselves.
        if (::IsWindow(window))
            ::DestroyWindow(window);
    }
    LRESULT Send(WPARAM wParam = 5) { return ::SendMessageW(window, kProbe, wParam, 0); }
    CWtpHookManager* hooks = CWtpHookManager::Instance();
    HWND window;
    WNDPROC original;
};

using Log = std::vector<std::string>;

WINE_TEST(LastAddedClientSeesEachMessageFirst) {
    HookFixture f;
    Client first("first", 0), last("last", 0);
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &last);
    // Adding first a second time neither duplicates it nor moves it in front of last.
    f.hooks->SetHook(f.window, &first);  // listed once
    f.Send();
    CHECK(g_log == Log({"last", "first", "window 5"}));
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(AnswerTwoSkipsTheOtherClientsAndRunsTheProcedure) {
    HookFixture f;
    Client first("first", 0), last("last", 2);
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &last);
    f.Send();
    CHECK(g_log == Log({"last", "window 5"}));
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(AnswerOneReturnsTheClientsResultWithoutTheProcedure) {
    HookFixture f;
    Client first("first", 0), last("last", 1);
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &last);
    CHECK_EQ(42, static_cast<int>(f.Send()));
    CHECK(g_log == Log({"last"}));
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(ClientsMayChangeWParam) {
    HookFixture f;
    Client first("first", 0), last("last", 0);
    last.newWParam = 7;
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &last);
    f.Send();
    CHECK(g_log == Log({"last", "first", "window 7"}));
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(ClientSeesTheHookedMessageAsTheLastSentOne) {
    HookFixture f;
    Client client("client", 0);
    f.hooks->SetHook(f.window, &client);
    AFX_THREAD_STATE* state = AfxGetThreadState();
    MSG before{};
    before.hwnd = reinterpret_cast<HWND>(0x1234);
    before.message = 77;
    before.wParam = 1;
    before.lParam = 2;
    before.time = 99;
    before.pt = {3, 4};
    state->m_lastSentMsg = before;
    ::SendMessageW(f.window, kProbe, 5, 6);
    CHECK_EQ(Address(f.window), Address(client.lastSent.hwnd));
    CHECK_EQ(kProbe, client.lastSent.message);
    CHECK_EQ(5u, static_cast<unsigned>(client.lastSent.wParam));
    CHECK_EQ(6, static_cast<int>(client.lastSent.lParam));
    // The whole record is put back, time and point too.
    CHECK(std::memcmp(&before, &state->m_lastSentMsg, sizeof(MSG)) == 0);
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(DestroyingTheWindowRemovesTheSinkAndStillReachesTheWindow) {
    HookFixture f;
    int deletions = 0;
    auto* owned = new Client("owned", 0, &deletions);
    // With m_bAutoDelete set, the manager deletes the client, exactly once, when the window is
    // destroyed.
    owned->m_bAutoDelete = TRUE;
    f.hooks->SetHook(f.window, owned);
    ::DestroyWindow(f.window);
    CHECK(g_log == Log({"window destroyed"}));
    CHECK(f.hooks->Lookup(f.window) == nullptr);
    CHECK_EQ(1, deletions);
}

WINE_TEST(LastClientLeavingRestoresTheProcedure) {
    HookFixture f;
    int deletions = 0;
    Client kept("kept", 0, &deletions);
    auto* owned = new Client("owned", 0, &deletions);
    owned->m_bAutoDelete = TRUE;
    f.hooks->SetHook(f.window, &kept);
    f.hooks->SetHook(f.window, owned);
    CHECK(CurrentProc(f.window) != f.original);
    // Removing one of two clients deletes that auto-delete client and keeps the sink; only when
    // the last client leaves does the original procedure return.
    f.hooks->Remove(f.window, owned);
    CHECK_EQ(1, deletions);
    CHECK(f.hooks->Lookup(f.window) != nullptr);
    f.hooks->Remove(f.window, &kept);
    CHECK(f.hooks->Lookup(f.window) == nullptr);
    CHECK_EQ(Address(f.original), Address(CurrentProc(f.window)));
    f.Send();
    CHECK(g_log == Log({"window 5"}));
}

WINE_TEST(ForeignSubclassRemovedBeforeTheHook) {
    HookFixture f;
    Client client("client", 0);
    f.hooks->SetHook(f.window, &client);
    g_foreignPrevious = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(f.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
    // The chain is foreign, then the hook, then the window; after the foreign procedure is put
    // back, the hook is again on top and RemoveHook can restore the original.
    f.Send(1);
    ::SetWindowLongPtrW(f.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_foreignPrevious));
    f.Send(2);
    f.hooks->RemoveHook(f.window);
    f.Send(3);
    CHECK(g_log == Log({"foreign", "client", "window 1", "client", "window 2", "window 3"}));
    CHECK_EQ(Address(f.original), Address(CurrentProc(f.window)));
}

WINE_TEST(ForeignSubclassRemovedAfterTheHook) {
    HookFixture f;
    Client client("client", 0);
    f.hooks->SetHook(f.window, &client);
    g_foreignPrevious = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(f.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
    // The hook leaves first: the foreign subclass stays on top, and the sink
    // procedure under it passes every message on.
    f.hooks->RemoveHook(f.window);
    // The hook could not take itself out from under ForeignProc, so ForeignProc is still on top.
    CHECK_EQ(Address(&ForeignProc), Address(CurrentProc(f.window)));
    f.Send(1);
    ::SetWindowLongPtrW(f.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_foreignPrevious));
    f.Send(2);
    // A new hook reuses the pass-through, and leaves the chain when it is on top.
    f.hooks->SetHook(f.window, &client);
    f.Send(3);
    f.hooks->RemoveHook(f.window);
    f.Send(4);
    CHECK(g_log == Log({"foreign", "window 1", "window 2", "client", "window 3", "window 4"}));
    CHECK_EQ(Address(f.original), Address(CurrentProc(f.window)));
}

WINE_TEST(PassThroughLeftBehindAForeignSubclassSurvivesDestruction) {
    HookFixture f;
    Client client("client", 0);
    f.hooks->SetHook(f.window, &client);
    g_foreignPrevious = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(f.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
    // The pass-through left under ForeignProc must still let WM_NCDESTROY reach the window.
    f.hooks->Remove(f.window, &client);
    ::DestroyWindow(f.window);
    CHECK(g_log == Log({"window destroyed"}));
}

// The remaining client is still offered the current message; the removed client is not called for
// the next one.
WINE_TEST(ClientRemovedDuringItsOwnMessageIsNotCalledAgain) {
    HookFixture f;
    Client first("first", 0), leaving("leaving", 0);
    leaving.action = [&](HWND hWnd) { CWtpHookManager::Instance()->Remove(hWnd, &leaving); };
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &leaving);
    f.Send(1);
    f.Send(2);
    CHECK(g_log == Log({"leaving", "first", "window 1", "first", "window 2"}));
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(ClientRemovedByAnotherDuringTheOfferIsSkipped) {
    HookFixture f;
    Client first("first", 0), last("last", 0);
    // A client removed by another during the offer is skipped for that same message.
    last.action = [&](HWND hWnd) { CWtpHookManager::Instance()->Remove(hWnd, &first); };
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &last);
    f.Send();
    CHECK(g_log == Log({"last", "window 5"}));
    f.hooks->RemoveHook(f.window);
}

WINE_TEST(AutoDeleteClientLeavingDuringItsMessageEmptiesTheSink) {
    HookFixture f;
    int deletions = 0;
    auto* owned = new Client("owned", 0, &deletions);
    owned->m_bAutoDelete = TRUE;
    // The action captures the pointer by value, and OnHookMessage runs a copy of it, so the
    // deletion that Remove causes does not destroy the function while it is still running.
    owned->action = [owned](HWND hWnd) { CWtpHookManager::Instance()->Remove(hWnd, owned); };
    f.hooks->SetHook(f.window, owned);
    f.Send(1);
    f.Send(2);
    CHECK_EQ(1, deletions);
    CHECK(g_log == Log({"owned", "window 1", "window 2"}));
    // The sink is empty after the removal, so the original procedure is back.
    CHECK_EQ(Address(f.original), Address(CurrentProc(f.window)));
}

WINE_TEST(SinkRemovedDuringItsMessageEndsTheOffer) {
    HookFixture f;
    Client first("first", 0), last("last", 0);
    last.action = [](HWND hWnd) {
        CWtpHookManager::Instance()->RemoveHook(hWnd);
        // A nested message after the removal goes straight to the window.
        ::SendMessageW(hWnd, kProbe, 9, 0);
    };
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, &last);
    f.Send(1);
    // window 9 appears before window 1 because the nested send finishes inside the offer; first is
    // never offered message 1.
    CHECK(g_log == Log({"last", "window 9", "window 1"}));
}

WINE_TEST(WindowDestroyedInsideAHookedMessage) {
    HookFixture f;
    int deletions = 0;
    Client first("first", 0);
    auto* destroyer = new Client("destroyer", 0, &deletions);
    destroyer->m_bAutoDelete = TRUE;
    destroyer->action = [](HWND hWnd) { ::DestroyWindow(hWnd); };
    f.hooks->SetHook(f.window, &first);
    f.hooks->SetHook(f.window, destroyer);
    f.Send(1);
    CHECK(!::IsWindow(f.window));
    CHECK(f.hooks->Lookup(f.window) == nullptr);
    CHECK_EQ(1, deletions);
    // Destroying the window inside the offer ends it: first is not called, the sink is gone and
    // destroyer is deleted once.
    CHECK(g_log == Log({"destroyer", "window destroyed"}));
}

WINE_TEST(RemoveAllDetachesFromEveryWindowAndDeletesOnce) {
    HookFixture one, two;
    int deletions = 0;
    auto* owned = new Client("owned", 0, &deletions);
    owned->m_bAutoDelete = TRUE;
    Client other("other", 0);
    one.hooks->SetHook(one.window, owned);
    one.hooks->SetHook(two.window, owned);
    one.hooks->SetHook(two.window, &other);
    // RemoveAll takes owned off both windows and deletes it once; the first window had no other
    // client, so its sink goes, while the second window keeps other.
    one.hooks->RemoveAll(owned);
    CHECK_EQ(1, deletions);
    CHECK(one.hooks->Lookup(one.window) == nullptr);
    CHECK(one.hooks->Lookup(two.window) != nullptr);
    g_log.clear();
    two.Send(3);
    CHECK(g_log == Log({"other", "window 3"}));
    one.hooks->RemoveHook(two.window);
}

WINE_TEST(AutoDeleteClientOfTwoWindowsLeavesBothWhenOneIsDestroyed) {
    HookFixture one, two;
    int deletions = 0;
    auto* owned = new Client("owned", 0, &deletions);
    owned->m_bAutoDelete = TRUE;
    one.hooks->SetHook(one.window, owned);
    one.hooks->SetHook(two.window, owned);
    ::DestroyWindow(one.window);
    CHECK_EQ(1, deletions);
    CHECK(one.hooks->Lookup(two.window) == nullptr);
    CHECK_EQ(Address(two.original), Address(CurrentProc(two.window)));
}

WINE_TEST(HookingAWindowThatDoesNotExistDoesNothing) {
    Client client("client", 0);
    const HWND gone = reinterpret_cast<HWND>(0x7FF0);
    // No sink is made for a handle with no window, and Remove and RemoveHook on it do nothing.
    CWtpHookManager::Instance()->SetHook(gone, &client);
    CHECK(CWtpHookManager::Instance()->Lookup(gone) == nullptr);
    CWtpHookManager::Instance()->Remove(gone, &client);
    CWtpHookManager::Instance()->RemoveHook(gone);
}

}  // namespace
