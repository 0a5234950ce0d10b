// CWnd: the object of one window, found from its handle through the calling
// thread's permanent handle map. Its window procedure dispatches through the
// message map, reflects owner-draw, CTLCOLOR, command and WM_NOTIFY messages
// to the child that sent them, and hands what nobody handles to the previous
// window procedure (the class's, or a subclass installed before ours).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "framework/CCmdTarget.h"
#include "framework/CString.h"

class CDC;

// Registers the class unless a class of that name is registered already.
BOOL AfxRegisterClass(WNDCLASSW* windowClass);
// The parent of a child window, else the owner; null for neither.
HWND AfxGetParentOwner(HWND window);
// The window procedure of every framework window.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The framework's text and the Win32 functions' text are the same 2-byte units.
inline const WCHAR* AfxWide(const CString& text) { return reinterpret_cast<const WCHAR*>(text.GetString()); }

// The layout request a window sends to its bars (RepositionBars): each bar
// takes its room from rect, adds it to sizeTotal and moves itself through
// hDWP, which is null while the layout is only queried.
constexpr UINT WM_SIZEPARENT = 0x0361;
struct AFX_SIZEPARENTPARAMS {
    HDWP hDWP;
    RECT rect;
    SIZE sizeTotal;
    BOOL bStretch;
};
// Moves window to rect (its parent's client coordinates) through the
// layout's deferred positions; nothing while the layout is only a query.
void AfxRepositionWindow(AFX_SIZEPARENTPARAMS* layout, HWND window, const RECT* rect);

class CWnd : public CCmdTarget {
    DECLARE_RUNTIME_CLASS(CWnd)
public:
    CWnd() = default;
    // Destroys a window it still owns.
    ~CWnd() override;

    // The object attached to window on this thread, or null.
    static CWnd* FromHandlePermanent(HWND window);
    BOOL Attach(HWND window);
    HWND Detach();

    // Attaches and puts AfxWndProc in front of the current procedure.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    // Detaches; the previous procedure goes back only while ours is the
    // current one, otherwise ours stays as a pass-through to it, so that a
    // subclass installed after ours is never cut out of the chain.
    HWND UnsubclassWindow();

    // Creates the window with this object attached from its first message.
    BOOL CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId, void* param = nullptr);
    BOOL DestroyWindow();

    BOOL ShowWindow(int show) { return ::ShowWindow(m_hWnd, show); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    void SetWindowText(const WCHAR* text) { ::SetWindowTextW(m_hWnd, text); }
    CString GetWindowText() const;
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE)
    {
        ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
    }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    void SetFont(HFONT font, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }

    // Centres the window over alternateOwner, else its owner or parent,
    // else the work area of its monitor, kept inside that work area.
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Lays out the children with ids nIDFirst..nIDLast (the bars) by sending
    // each WM_SIZEPARENT, then gives what they leave to the child
    // nIDLeftOver. reposQuery only computes: rectParam receives the area the
    // bars leave (or, without stretch, their total size) and nothing moves.
    // reposExtra shrinks the area left over by rectParam's margins.
    enum RepositionFlags { reposDefault = 0, reposQuery = 1, reposExtra = 2, reposNoPosLeftOver = 0x8000 };
    void RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT flags = reposDefault,
                        RECT* rectParam = nullptr, const RECT* rectClient = nullptr, BOOL stretch = TRUE);

    // Colours a control of a grey dialog: for static texts, buttons, the
    // dialog itself and the edit part of a drop-down combo box, sets the
    // brush's colour as background and textColour (-1: the window text
    // colour) and answers TRUE, so the caller returns the brush; edits,
    // list boxes, scroll bars and message boxes keep their own (FALSE).
    static BOOL GrayCtlColor(HDC dc, HWND control, UINT ctlColor, HBRUSH grayBrush, COLORREF textColour);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    // Sends to every child (and their children when deep).
    void SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep = TRUE);

    // Tooltips for the children of this window: PreTranslateMessage relays
    // mouse messages to the thread's tooltip control, with the tool
    // OnToolHitTest finds; its text comes from this window's TTN_GETDISPINFOW.
    void EnableToolTips(BOOL enable = TRUE);
    BOOL ToolTipsEnabled() const { return m_bToolTips; }
    // The id of the child window under point (client coordinates) with
    // info filled for it, or -1.
    virtual INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const;

    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The previous procedure of this window, or DefWindowProcW.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled now.
    LRESULT Default();
    // Where the previous window procedure is kept.
    virtual WNDPROC* GetSuperWndProcAddr();

    // Gives a reflected message to this child; TRUE when it handled it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    static BOOL ReflectLastMsg(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    HWND m_hWnd = nullptr;

protected:
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    virtual void PreSubclassWindow();
    // After the last message (WM_NCDESTROY), once detached.
    virtual void PostNcDestroy();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // Attaches the next window this thread creates (and subclasses it with
    // AfxWndProc) before its first message reaches it.
    class CreationScope {
    public:
        explicit CreationScope(CWnd* wnd);
        ~CreationScope();
        CreationScope(const CreationScope&) = delete;
        CreationScope& operator=(const CreationScope&) = delete;

    private:
        CWnd* m_outer;
        HHOOK m_hook;
    };

    WNDPROC m_pfnSuper = nullptr;
    BOOL m_bToolTips = FALSE;

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    // Attaches the window CreateEx is creating, before its first message.
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    void InstallProcedure();
    void OnNcDestroyed();
    void RelayToolTipMessage(MSG* msg);
};
