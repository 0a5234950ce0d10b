// CWnd: the object of one window, found from its handle through the calling
// thread's permanent handle map. Its window procedure dispatches through the
// message map, reflects owner-draw, CTLCOLOR, command and WM_NOTIFY messages
// to the child that sent them, and hands what nobody handles to the previous
// window procedure (the class's, or a subclass installed before ours).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "framework/CCmdTarget.h"

// Registers the class unless a class of that name is registered already.
BOOL AfxRegisterClass(WNDCLASSW* windowClass);
// The parent of a child window, else the owner; null for neither.
HWND AfxGetParentOwner(HWND window);
// The window procedure of every framework window.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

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
