// Windows: the per-thread handle map, subclassing in either order with a
// foreign subclass in between, the creation hook; the pump: idle update,
// PreTranslateMessage (also in a nested loop); the interface map.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "TestWindows.h"
#include "framework/AfxState.h"
#include "framework/CWinThread.h"
#include "support/LogCapture.h"
#include "winelib/WineCheck.h"

namespace {

// Every procedure in the subclass chain notes this message, so Probe's log lists the layers in the
// order they ran, outermost first.
constexpr UINT kProbe = WM_APP + 2;

LRESULT CALLBACK BaseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kProbe) {
        Note("base");
        // Returning 1 without DefWindowProcW ends the chain at the class procedure.
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A plain Win32 window, as a dialog's control is.
HWND CreatePlainWindow()
{
    // The static initialiser registers the class once per process, and later calls reuse the atom.
    static const ATOM windowClass = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = BaseProc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"TpnFrameworkPlainWindow";
        return RegisterClassW(&description);
    }();
    // Passes the class by its atom rather than its name.
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(windowClass)), L"plain", WS_POPUP, 0,
                           0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Another component's subclass (a hook manager, a skin object).
WNDPROC g_foreignPrevious = nullptr;
LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kProbe)
        Note("foreign");
    // Always forwards to the procedure saved at subclass time, so the layers below it still run.
    return CallWindowProcW(g_foreignPrevious, window, message, wParam, lParam);
}
void ForeignSubclass(HWND window)
{
    // A single global holds the saved procedure, so only one foreign subclass can be active at a
    // time.
    g_foreignPrevious =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc)));
}
void ForeignUnsubclass(HWND window)
{
    // Puts back whatever procedure was current when ForeignSubclass ran, even if that is a
    // framework layer.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_foreignPrevious));
}

class Ours : public CWnd {
protected:
    LRESULT OnProbe(WPARAM, LPARAM)
    {
        Note("ours");
        // Default hands the message to the previous procedure, which is why ours is followed by
        // base in the log.
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Ours, CWnd)
    ON_MESSAGE(kProbe, OnProbe)
END_MESSAGE_MAP()

std::string Probe(HWND window)
{
    // Clears the log first so the result holds only this probe's layers.
    HandlerLog().clear();
    SendMessageW(window, kProbe, 0, 0);
    return HandlerLog();
}

DWORD WINAPI LookUpFromAnotherThread(void* window)
{
    // Returns 1 when the lookup from this other thread finds no object; the test expects 1 because
    // the map belongs to the thread that attached.
    return CWnd::FromHandlePermanent(static_cast<HWND>(window)) == nullptr ? 1 : 0;
}

}  // namespace

WINE_TEST(TheHandleMapFollowsAttachAndDetachOnItsOwnThreadOnly) {
    const HWND window = CreatePlainWindow();
    CWnd wnd;
    CHECK(CWnd::FromHandlePermanent(window) == nullptr);
    CHECK(wnd.Attach(window));
    CHECK(CWnd::FromHandlePermanent(window) == &wnd);
    CWnd second;
    // The window already has an object, so a second Attach fails.
    CHECK(!second.Attach(window));  // one object per window

    HANDLE thread = CreateThread(nullptr, 0, LookUpFromAnotherThread, window, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD answer = 0;
    GetExitCodeThread(thread, &answer);
    CloseHandle(thread);
    CHECK_EQ(1u, static_cast<unsigned>(answer));

    CHECK(wnd.Detach() == window);
    CHECK(CWnd::FromHandlePermanent(window) == nullptr);
    // A null handle finds no object.
    CHECK(CWnd::FromHandlePermanent(nullptr) == nullptr);
    DestroyWindow(window);
}

WINE_TEST(SubclassingInEitherOrderKeepsEveryPreviousProcedure) {
    const HWND window = CreatePlainWindow();
    {
        // Ours, then a foreign subclass; ours leaves first: it stays in the
        // chain as a pass-through.
        Ours ours;
        CHECK(ours.SubclassWindow(window));
        CHECK_EQ(std::string("ours base"), Probe(window));
        ForeignSubclass(window);
        CHECK_EQ(std::string("foreign ours base"), Probe(window));
        // Ours unsubclasses while the foreign procedure still sits above it, and UnsubclassWindow
        // still returns the window.
        CHECK(ours.UnsubclassWindow() == window);
        // Ours is missing from the log although its layer stays in the chain: the layer only
        // passes messages through.
        CHECK_EQ(std::string("foreign base"), Probe(window));
        // Attaching again reuses the layer still in the chain.
        Ours again;
        CHECK(again.SubclassWindow(window));
        CHECK_EQ(std::string("foreign ours base"), Probe(window));
        again.UnsubclassWindow();
        ForeignUnsubclass(window);
        CHECK_EQ(std::string("base"), Probe(window));
    }
    {
        // Ours, then foreign; foreign leaves first, then ours: the class's
        // procedure is back.
        Ours ours;
        CHECK(ours.SubclassWindow(window));
        ForeignSubclass(window);
        ForeignUnsubclass(window);
        CHECK_EQ(std::string("ours base"), Probe(window));
        ours.UnsubclassWindow();
        // With no foreign layer above it, unsubclassing restores the class's own procedure
        // exactly.
        CHECK(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &BaseProc);
        CHECK_EQ(std::string("base"), Probe(window));
    }
    {
        // An object detached without un-subclassing: its messages go on to
        // the previous procedure.
        Ours ours;
        CHECK(ours.SubclassWindow(window));
        ours.Detach();
        // After Detach no object is bound, so the message goes straight on to base and ours logs
        // nothing.
        CHECK_EQ(std::string("base"), Probe(window));
    }
    DestroyWindow(window);
}

namespace {

class ThrowingAtSubclass : public CWnd {
protected:
    // Throws while the window is being created, so the creation hook's catch is exercised.
    void PreSubclassWindow() override { throw std::runtime_error("no set-up today"); }
};

class Created : public CWnd {
public:
    std::string seen;

protected:
    void PreSubclassWindow() override { seen += "presubclass "; }
    LRESULT OnCreate(WPARAM, LPARAM)
    {
        // Checks the handle map during WM_CREATE, so the log shows whether the object was attached
        // before its first handled message.
        seen += CWnd::FromHandlePermanent(m_hWnd) == this ? "create" : "create-unmapped";
        return 0;
    }
    void PostNcDestroy() override { seen += " postncdestroy"; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Created, CWnd)
    ON_MESSAGE(WM_CREATE, OnCreate)
END_MESSAGE_MAP()

}  // namespace

WINE_TEST(CreatedWindowsAreAttachedBeforeTheirFirstMessage) {
    Created wnd;
    CHECK(CreateTestWindow(wnd));
    CHECK(wnd.m_hWnd != nullptr);
    const HWND window = wnd.m_hWnd;
    CHECK(wnd.DestroyWindow());
    CHECK(wnd.m_hWnd == nullptr);
    CHECK(CWnd::FromHandlePermanent(window) == nullptr);
    // The log shows the order: PreSubclassWindow at attach time, WM_CREATE, then PostNcDestroy
    // after destruction.
    CHECK_EQ(std::string("presubclass create postncdestroy"), wnd.seen);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TpnFrameworkRegisteredTwice";
    CHECK(AfxRegisterClass(&windowClass));
    // Registering the same class a second time still succeeds.
    CHECK(AfxRegisterClass(&windowClass));
}

WINE_TEST(AnExceptionInTheCreationHookIsCaughtAndLogged) {
    tpn_test::LogCapture log;
    ThrowingAtSubclass wnd;
    // Creation still reports success even though PreSubclassWindow threw.
    CHECK(CreateTestWindow(wnd));
    CHECK_EQ(size_t{1}, log.CountContaining("Exception <no set-up today> caught at the entry of CWnd::CreationHook"));
    // The program goes on.
    Created next;
    CHECK(CreateTestWindow(next));
}

namespace {

class ThrowingAtDestroy : public CWnd {
protected:
    // Throws on the last message a window receives.
    LRESULT OnNcDestroy(WPARAM, LPARAM) { throw std::runtime_error("no goodbye"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ThrowingAtDestroy, CWnd)
    ON_MESSAGE(WM_NCDESTROY, OnNcDestroy)
END_MESSAGE_MAP()

}  // namespace

WINE_TEST(AWindowWhoseLastHandlerThrowsIsStillDetached) {
    tpn_test::LogCapture log;
    ThrowingAtDestroy wnd;
    CHECK(CreateTestWindow(wnd));
    const HWND window = wnd.m_hWnd;
    CHECK(wnd.DestroyWindow());
    CHECK_EQ(size_t{1}, log.CountContaining("Exception <no goodbye> caught at the entry of AfxWndProc"));
    // The object is detached and unmapped even though its WM_NCDESTROY handler threw.
    CHECK(wnd.m_hWnd == nullptr);
    CHECK(CWnd::FromHandlePermanent(window) == nullptr);
}

WINE_TEST(ParentOrOwner) {
    Created owner;
    CHECK(CreateTestWindow(owner));
    Created child;
    CHECK(CreateTestWindow(child, owner.m_hWnd, 5));
    // The window is created with owner as its owner, not as a child, so AfxGetParentOwner is
    // tested on the owner link too.
    const HWND owned = CreateWindowExW(0, L"TpnFrameworkWnd", L"owned", WS_POPUP, 0, 0, 5, 5, owner.m_hWnd, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    CHECK(AfxGetParentOwner(child.m_hWnd) == owner.m_hWnd);
    CHECK(AfxGetParentOwner(owned) == owner.m_hWnd);
    // A top-level window without an owner gives null.
    CHECK(AfxGetParentOwner(owner.m_hWnd) == nullptr);
    DestroyWindow(owned);
}

WINE_TEST(ToolTipsRelayTheMouseForTheChildUnderIt) {
    Created parent;
    CHECK(CreateTestWindow(parent));
    ShowWindow(parent.m_hWnd, SW_SHOWNA);
    const HWND child = CreateWindowExW(0, L"STATIC", L"tool", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, parent.m_hWnd,
                                       reinterpret_cast<HMENU>(42), GetModuleHandleW(nullptr), nullptr);
    TOOLINFOW info{};
    // Returns the child's id, 42, and fills info with the parent as hwnd and the child's handle as
    // uId, flagged TTF_IDISHWND.
    CHECK_EQ(INT_PTR{42}, parent.OnToolHitTest(POINT{15, 15}, &info));
    CHECK(info.uId == reinterpret_cast<UINT_PTR>(child));
    CHECK(info.hwnd == parent.m_hWnd);
    CHECK((info.uFlags & TTF_IDISHWND) != 0);
    // A point over no child gives -1, and null info is accepted.
    CHECK_EQ(INT_PTR{-1}, parent.OnToolHitTest(POINT{60, 60}, nullptr));

    // Mouse messages reach the thread's tooltip control only once enabled.
    const auto moveTo = [&](int x, int y) {
        MSG msg{child, WM_MOUSEMOVE, 0, 0, 0, {x, y}};
        // A MSG carries its point in screen coordinates, so the client point is converted.
        ClientToScreen(parent.m_hWnd, &msg.pt);
        // Relaying the move never consumes it: PreTranslateMessage returns FALSE.
        CHECK(!parent.PreTranslateMessage(&msg));
    };
    moveTo(15, 15);
    CHECK(AfxGetThreadState()->m_hToolTip == nullptr);
    parent.EnableToolTips(TRUE);
    moveTo(15, 15);
    const HWND tip = AfxGetThreadState()->m_hToolTip;
    CHECK(tip != nullptr);
    // Moving over the child registers one tool; moving off it removes that tool.
    CHECK_EQ(LRESULT{1}, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    moveTo(60, 60);
    CHECK_EQ(LRESULT{0}, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
    parent.DestroyWindow();
    // The thread's tooltip is destroyed together with the window that enabled it.
    CHECK(!IsWindow(tip));
}

namespace {

constexpr UINT kNestedLoop = WM_APP + 3;
constexpr UINT kEndNested = WM_APP + 4;

class PumpWindow : public CWnd {
public:
    explicit PumpWindow(const char* name) : m_name(name) {}
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN)
            Note(std::string("pretranslate:") + m_name);
        // Returning FALSE lets the key go on to dispatch after every window has seen it.
        return FALSE;
    }
    const char* m_name;
    int idleUpdates = 0;
    int kicks = 0;
    bool nestedDone = false;

protected:
    LRESULT OnKeyDown(WPARAM, LPARAM)
    {
        Note("keydown");
        return 0;
    }
    LRESULT OnIdleUpdate(WPARAM, LPARAM)
    {
        // The first idle time ends the test's pump.
        if (++idleUpdates == 1 && !GetParent(m_hWnd))
            PostQuitMessage(4);
        return 0;
    }
    LRESULT OnKick(WPARAM, LPARAM)
    {
        // The test posts WM_KICKIDLE and expects this count to stay 0, so the pump does not hand
        // that message to the window.
        ++kicks;
        return 0;
    }
    LRESULT OnNestedLoop(WPARAM, LPARAM)
    {
        Note("nested{");
        // GetTopWindow gives this window's topmost child, so the key goes to the child first and
        // the end message follows it in the queue.
        PostMessageW(GetTopWindow(m_hWnd), WM_KEYDOWN, VK_SPACE, 0);
        PostMessageW(m_hWnd, kEndNested, 0, 0);
        // Stops when kEndNested has set the flag, or when PumpMessage returns FALSE.
        while (!nestedDone && AfxGetThread()->PumpMessage()) {
        }
        Note("}");
        return 0;
    }
    LRESULT OnEndNested(WPARAM, LPARAM)
    {
        nestedDone = true;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PumpWindow, CWnd)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
    ON_MESSAGE(WM_KICKIDLE, OnKick)
    ON_MESSAGE(kNestedLoop, OnNestedLoop)
    ON_MESSAGE(kEndNested, OnEndNested)
END_MESSAGE_MAP()

// The calling thread's pump for one test.
struct TestThread : CWinThread {
    TestThread()
    {
        m_bAutoDelete = FALSE;
        // Installed so that AfxGetThread inside OnNestedLoop returns this object.
        AfxGetThreadState()->m_pCurrentWinThread = this;
    }
    // Clears the slot on destruction rather than restoring an earlier thread.
    ~TestThread() override { AfxGetThreadState()->m_pCurrentWinThread = nullptr; }
};

}  // namespace

WINE_TEST(ThePumpRunsIdleUpdatesAndPreTranslatesKeysAlsoInANestedLoop) {
    TestThread thread;
    PumpWindow main("main");
    CHECK(CreateTestWindow(main));
    ShowWindow(main.m_hWnd, SW_SHOWNA);
    PumpWindow child("child");
    CHECK(CreateTestWindow(child, main.m_hWnd, 3));
    // PreTranslateMessage is walked from the key's window up to this main window.
    thread.m_pMainWnd = &main;
    HandlerLog().clear();

    PostMessageW(child.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(main.m_hWnd, WM_KICKIDLE, 0, 0);
    PostMessageW(main.m_hWnd, kNestedLoop, 0, 0);
    // The quit posted at the first idle update arrives only after the queue, the nested loop
    // included, has been drained, so the whole sequence runs before Run returns 4.
    CHECK_EQ(4, thread.Run());

    // From the key's window up to the main window, before the window itself.
    CHECK_EQ(std::string("pretranslate:child pretranslate:main keydown nested{ pretranslate:child pretranslate:main "
                         "keydown }"),
             HandlerLog());
    CHECK_EQ(0, main.kicks);
    CHECK(main.idleUpdates > 0);
    // Idle update reaches the child as well as the main window.
    CHECK(child.idleUpdates > 0);
}

namespace {

// {6E1C8A5B-3C1E-4C47-9B2D-2F0D7B6A0C11}
const IID IID_ITestProbe = {0x6e1c8a5b, 0x3c1e, 0x4c47, {0x9b, 0x2d, 0x2f, 0x0d, 0x7b, 0x6a, 0x0c, 0x11}};

struct ITestProbe : IUnknown {
    virtual int STDMETHODCALLTYPE Answer() = 0;
};

class ProbeOwner : public CCmdTarget {
public:
    int finalReleases = 0;
    int answer = 42;
    void OnFinalRelease() override { ++finalReleases; }
    // Exposes the reference count kept on the owner, which every interface part shares.
    LONG References() const { return m_dwRef; }

    // Declares the nested XProbe part, through which the owner serves ITestProbe.
    BEGIN_INTERFACE_PART(Probe, ITestProbe)
        int STDMETHODCALLTYPE Answer() override;
    END_INTERFACE_PART(Probe)

    DECLARE_INTERFACE_MAP()
};

BEGIN_INTERFACE_MAP(ProbeOwner, CCmdTarget)
    INTERFACE_PART(ProbeOwner, IID_ITestProbe, Probe)
END_INTERFACE_MAP()

int ProbeOwner::XProbe::Answer()
{
    // Gives the part's method pThis, the enclosing ProbeOwner.
    METHOD_PROLOGUE(ProbeOwner, Probe)
    return pThis->answer;
}

}  // namespace

WINE_TEST(TheInterfaceMapFindsPartsAndCountsOnTheOwner) {
    ProbeOwner owner;
    ITestProbe* probe = nullptr;
    // 0 is S_OK.
    CHECK_EQ(0u, static_cast<unsigned>(owner.ExternalQueryInterface(&IID_ITestProbe, reinterpret_cast<void**>(&probe))));
    CHECK(probe != nullptr);
    CHECK_EQ(42, probe->Answer());
    // The owner starts at one reference, and the successful query adds one.
    CHECK_EQ(LONG{2}, owner.References());

    IUnknown* unknown = nullptr;
    CHECK(SUCCEEDED(probe->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))));
    // The part answers IUnknown with its own pointer.
    CHECK(unknown == probe);
    // The count goes 2, then 3 after the query, and AddRef returns 4, so 4-1=3; the two Releases
    // bring it back to 2.
    CHECK_EQ(3u, static_cast<unsigned>(unknown->AddRef() - 1));
    unknown->Release();
    unknown->Release();

    void* none = &owner;
    CHECK_EQ(static_cast<unsigned>(E_NOINTERFACE),
             static_cast<unsigned>(owner.ExternalQueryInterface(&IID_IClassFactory, &none)));
    // A failed query also writes null into the out pointer, replacing the address stored there.
    CHECK(none == nullptr);

    CHECK_EQ(1u, static_cast<unsigned>(probe->Release()));
    // Releasing to 1 does not call OnFinalRelease.
    CHECK_EQ(0, owner.finalReleases);
    // Dropping the last reference returns 0 and calls OnFinalRelease once.
    CHECK_EQ(0u, static_cast<unsigned>(owner.ExternalRelease()));
    CHECK_EQ(1, owner.finalReleases);
}

WINE_TEST(StringsAreFoundInTheResourceModuleOrTheInstance) {
    AFX_MODULE_STATE* module = AfxGetModuleState();
    const HINSTANCE program = GetModuleHandleW(nullptr);
    // The lookup falls back to this instance handle, so it is set for the test and reset at the
    // end.
    module->m_hCurrentInstanceHandle = program;
    CHECK(AfxFindStringResourceHandle(1234) == program);
    CHECK(AfxFindStringResourceHandle(4321) == nullptr);
    // A resource module without the string: the instance still has it.
    const HINSTANCE other = GetModuleHandleW(L"kernel32.dll");
    AfxSetResourceHandle(other);
    CHECK(AfxGetResourceHandle() == other);
    // The resource module set here lacks string 1234, so the lookup falls back to the program
    // instance.
    CHECK(AfxFindStringResourceHandle(1234) == program);
    AfxSetResourceHandle(program);
    CHECK(AfxFindStringResourceHandle(1234) == program);
    // Resets both handles so later tests start with no module state.
    AfxSetResourceHandle(nullptr);
    module->m_hCurrentInstanceHandle = nullptr;
}
