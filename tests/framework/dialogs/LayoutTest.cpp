// Bar layout: a top bar answering WM_SIZEPARENT and a client window in a
// dialog at two sizes (the query moves nothing); a frame's layout at idle,
// its accelerators through PreTranslateMessage and its status texts.
#include <windows.h>

#include <string>

#include "TestDialogIds.h"
#include "TestPump.h"
#include "framework/CDialog.h"
#include "framework/AfxState.h"
#include "framework/CFrameWnd.h"
#include "winelib/WineCheck.h"

namespace {

// The height each TopBar takes off the top of the layout rectangle.
constexpr int kBarHeight = 20;

// A bar along the top edge, as a dock bar answers the layout request.
class TopBar : public CWnd {
public:
    int requests = 0;
    int queries = 0;

protected:
    // Takes kBarHeight from the top of the free rectangle and adds it to the total height. A null
    // hDWP marks a query, and the test expects AfxRepositionWindow not to move the bar then.
    LRESULT OnSizeParent(WPARAM, LPARAM lParam)
    {
        auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
        ++requests;
        queries += layout->hDWP == nullptr;
        const RECT mine{layout->rect.left, layout->rect.top, layout->rect.right, layout->rect.top + kBarHeight};
        layout->rect.top += kBarHeight;
        layout->sizeTotal.cy += kBarHeight;
        // The total width is the widest bar seen so far.
        layout->sizeTotal.cx = std::max<LONG>(layout->sizeTotal.cx, mine.right - mine.left);
        AfxRepositionWindow(layout, m_hWnd, &mine);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TopBar, CWnd)
    ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
END_MESSAGE_MAP()

BOOL CreateChild(CWnd& child, CWnd& parent, UINT id)
{
    // Starts at (1,1), 5 by 5, so any layout move shows in its rectangle.
    return child.CreateEx(0, nullptr, L"child", WS_CHILD | WS_VISIBLE, 1, 1, 5, 5, parent.m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

RECT ChildRect(const CWnd& child)
{
    RECT rect;
    child.GetWindowRect(&rect);
    // Converts the two corners from screen coordinates to the parent's client coordinates.
    MapWindowPoints(nullptr, GetParent(child.m_hWnd), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Same(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != 0;
}

// Formats a rectangle as text, so a failed check prints the coordinates.
std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

} // namespace

WINE_TEST(RepositionBarsQueriesWithoutMovingThenLaysOut)
{
    CDialog dialog;
    CHECK(dialog.Create(IDD_TEST_LAYOUT));
    TopBar bar;
    CWnd client;
    CHECK(CreateChild(bar, dialog, AFX_IDW_CONTROLBAR_FIRST));
    CHECK(CreateChild(client, dialog, AFX_IDW_PANE_FIRST));
    for (const SIZE size : {SIZE{200, 150}, SIZE{320, 90}}) {
        RECT window{0, 0, size.cx, size.cy};
        // Grows the client size to the window size the style needs, so the client area comes out
        // exactly size.
        AdjustWindowRectEx(&window, dialog.GetStyle(), FALSE, 0);
        SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT clientArea;
        dialog.GetClientRect(&clientArea);
        CHECK_EQ(Describe(RECT{0, 0, size.cx, size.cy}), Describe(clientArea));

        const RECT barBefore = ChildRect(bar);
        const RECT clientBefore = ChildRect(client);
        RECT left{};
        // A query only reports the free rectangle below the bars and moves nothing. With 200 by
        // 150 it gives (0,20,200,150).
        dialog.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST,
                              CWnd::reposQuery, &left);
        CHECK_EQ(Describe(RECT{0, kBarHeight, size.cx, size.cy}), Describe(left));
        CHECK(Same(barBefore, ChildRect(bar)));
        CHECK(Same(clientBefore, ChildRect(client)));
        CHECK_EQ(1, bar.queries);

        // Without stretch the query answers the bars' total size.
        dialog.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST,
                              CWnd::reposQuery, &left, nullptr, FALSE);
        CHECK_EQ(Describe(RECT{0, 0, size.cx, kBarHeight}), Describe(left));

        // Without reposQuery the bar is moved to the top strip and the client fills the rest.
        dialog.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
        CHECK_EQ(Describe(RECT{0, 0, size.cx, kBarHeight}), Describe(ChildRect(bar)));
        CHECK_EQ(Describe(RECT{0, kBarHeight, size.cx, size.cy}), Describe(ChildRect(client)));
        bar.queries = 0;
    }
    // Three RepositionBars calls per size and two sizes make six WM_SIZEPARENT requests.
    CHECK_EQ(6, bar.requests);
}

namespace {

class TestFrame : public CFrameWnd {
public:
    int refreshes = 0;
    int others = 0;

protected:
    void OnRefresh() { ++refreshes; }
    void OnOther() { ++others; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
    ON_COMMAND(ID_TEST_REFRESH, OnRefresh)
    ON_COMMAND(ID_TEST_OTHER, OnOther)
END_MESSAGE_MAP()

// A frame with a top bar, a message bar and a client window.
struct FrameSite {
    FrameSite()
    {
        // The status static is a plain window with the status bar id, placed over the bottom 20
        // pixels.
        frame.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 120});
        CreateChild(bar, frame, AFX_IDW_CONTROLBAR_FIRST);
        status.CreateEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 100, 200, 20, frame.m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_STATUS_BAR)));
        CreateChild(client, frame, AFX_IDW_PANE_FIRST);
    }
    TestFrame frame;
    TopBar bar;
    CWnd status;
    CWnd client;
};

std::u16string Text(const CWnd& wnd)
{
    return std::u16string(wnd.GetWindowText().GetString());
}

} // namespace

WINE_TEST(FrameLaysOutAtTheNextIdleUpdateWhenDelayed)
{
    CountingThread thread;
    FrameSite site;
    // OnIdle works on m_pMainWnd. It is cleared at the end so the thread does not point at the
    // frame once site is destroyed.
    thread.m_pMainWnd = &site.frame;
    const RECT before = ChildRect(site.client);
    site.frame.DelayRecalcLayout();
    // Delaying only sets the idle flags; the client does not move until idle.
    CHECK_EQ(UINT{CFrameWnd::idleLayout | CFrameWnd::idleNotify}, site.frame.m_nIdleFlags);
    CHECK(Same(before, ChildRect(site.client)));
    thread.OnIdle(0);
    CHECK_EQ(UINT{0}, site.frame.m_nIdleFlags);
    // The status static does not answer WM_SIZEPARENT, so the client fills down to 120, over it.
    CHECK_EQ(Describe(RECT{0, kBarHeight, 200, 120}), Describe(ChildRect(site.client)));
    CHECK_EQ(Describe(RECT{0, 0, 200, kBarHeight}), Describe(ChildRect(site.bar)));
    thread.m_pMainWnd = nullptr;
}

WINE_TEST(AcceleratorsReachTheirCommandsThroughPreTranslateMessage)
{
    CountingThread thread;
    FrameSite site;
    CHECK(site.frame.LoadAccelTable(IDR_TEST_ACCELERATORS));
    // From the frame itself and from a child (the walk up the parents).
    for (HWND target : {site.frame.m_hWnd, site.client.m_hWnd}) {
        // Three messages per target, each handled by one PumpMessage. The test expects F6 to reach
        // no command and WM_NULL to only fill the third pump.
        PostMessageW(target, WM_KEYDOWN, VK_F5, 0);
        PostMessageW(target, WM_KEYDOWN, VK_F6, 0);
        PostMessageW(target, WM_NULL, 0, 0);
        for (int message = 0; message < 3; ++message)
            thread.PumpMessage();
    }
    // F5 runs the refresh command once for each of the two targets.
    CHECK_EQ(2, site.frame.refreshes);
    CHECK_EQ(0, site.frame.others);
}

WINE_TEST(StatusTextsSetAndPopTheMessageBar)
{
    // As the application's start sets it: strings come from the resource module.
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    FrameSite site;
    CHECK_EQ(LRESULT{0}, site.frame.SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(L"Connecting")));
    CHECK_EQ(std::u16string(u"Connecting"), Text(site.status));
    // The idle text comes from the string of its id.
    CHECK_EQ(LRESULT{0}, site.frame.SendMessage(WM_POPMESSAGESTRING, AFX_IDS_IDLEMESSAGE));
    CHECK_EQ(std::u16string(u"Ready"), Text(site.status));
    // Setting an id returns the id shown before it, here the idle message; the test expects 0xE123
    // to give empty text.
    CHECK_EQ(LRESULT{AFX_IDS_IDLEMESSAGE}, site.frame.SendMessage(WM_SETMESSAGESTRING, 0xE123));
    CHECK_EQ(std::u16string(), Text(site.status));
}

WINE_TEST(DocumentFrameParts_AnswerNone)
{
    CMDIFrameWnd frame;
    BOOL maximized = TRUE;
    // With no active child, the maximized flag is set to FALSE.
    CHECK(frame.MDIGetActive(&maximized) == nullptr);
    CHECK(!maximized);
    CHECK(AfxGetRecentFileList() == nullptr);
    CHECK(AfxGetFirstDocTemplate() == nullptr);
    CToolBar bar;
    // The accelerator id has no toolbar resource, so loading fails.
    CHECK(!bar.LoadToolBar(IDR_TEST_ACCELERATORS));
}
