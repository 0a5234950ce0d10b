/*
 * Binds Win32 windows to CWnd objects and routes their messages. A per-thread permanent map links
 * handles to objects. Subclassing replaces a window's procedure with AfxWndProc and keeps the
 * previous procedure both in the object (m_pfnSuper) and in a window property. CreateEx installs a
 * CBT hook through CreationScope, so the window is attached and subclassed during creation, before
 * it handles any message. Messages flow from AfxWndProc to WindowProc and OnWndMsg, which reflects
 * control messages back to the control's own object, then tries the message map, and finally
 * passes the message to the stored procedure. At WM_NCDESTROY the procedure is restored and the
 * object detached.
 */
#include "framework/CWnd.h"

#include "framework/AfxState.h"
#include "framework/EntryBarrier.h"

#include <algorithm>

IMPLEMENT_RUNTIME_CLASS(CWnd, CCmdTarget)

namespace {

// The procedure our layer of a window's procedure chain passes on to. Kept
// on the window, not only in its object: a window whose object is gone (or
// detached while a later subclass kept our layer in the chain) still reaches
// the previous procedure.
const WCHAR kSuperProperty[] = L"TpnFrameworkSuperProc";
// Registered on demand by PreCreateWindow with DefWindowProcW; each created window then gets
// AfxWndProc through the creation hook.
const WCHAR kDefaultClass[] = L"TpnFrameworkWnd";

WNDPROC StoredSuper(HWND window)
{
    // Null when the property is absent, that is when our layer was never installed on the window
    // or has already been removed.
    return reinterpret_cast<WNDPROC>(GetPropW(window, kSuperProperty));
}

void SendToDescendants(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, BOOL deep)
{
    // Visits children in Z order; with deep set it goes depth-first, sending to each child before
    // its own children.
    for (HWND child = GetTopWindow(parent); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, message, wParam, lParam);
        if (deep)
            SendToDescendants(child, message, wParam, lParam, deep);
    }
}

bool IsCtlColor(UINT message)
{
    // The WM_CTLCOLOR* messages occupy a contiguous range from WM_CTLCOLORMSGBOX to
    // WM_CTLCOLORSTATIC.
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

} // namespace

BOOL AfxRegisterClass(WNDCLASSW* windowClass)
{
    WNDCLASSW existing;
    // A class already registered for this instance counts as success, so repeated registration is
    // harmless.
    if (GetClassInfoW(windowClass->hInstance, windowClass->lpszClassName, &existing))
        return TRUE;
    return RegisterClassW(windowClass) != 0;
}

HWND AfxGetParentOwner(HWND window)
{
    if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)
        return GetParent(window);
    return GetWindow(window, GW_OWNER);
}

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Looked up before the handler runs, so the detach check below can tell whether the handler
    // rebound or released the window.
    CWnd* const wnd = CWnd::FromHandlePermanent(window);
    const LRESULT result = AfxGuardEntry("AfxWndProc", LRESULT{0}, [&]() -> LRESULT {
        if (!wnd) {
            const WNDPROC super = StoredSuper(window);
            // WM_NCDESTROY is the window's last message, so the property is dropped while passing
            // it on.
            if (message == WM_NCDESTROY)
                RemovePropW(window, kSuperProperty);
            return super ? CallWindowProcW(super, window, message, wParam, lParam)
                         : DefWindowProcW(window, message, wParam, lParam);
        }
        AfxLastSentScope scope(window, message, wParam, lParam);
        return wnd->WindowProc(message, wParam, lParam);
    });
    // The last message detaches the object even when its handler threw.
    if (message == WM_NCDESTROY && wnd && CWnd::FromHandlePermanent(window) == wnd) {
        AfxGuardEntry("AfxWndProc", 0, [&] {
            wnd->OnNcDestroyed();
            return 0;
        });
    }
    return result;
}

LRESULT CALLBACK CWnd::CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    return AfxGuardEntry("CWnd::CreationHook", LRESULT{0}, [&]() -> LRESULT {
        AFX_THREAD_STATE* state = AfxGetThreadState();
        // Only the first window created while the scope is active gets the pending object.
        // Clearing the pointer keeps windows created during that creation from binding to the same
        // object.
        if (code == HCBT_CREATEWND && state->m_pWndInit) {
            CWnd* wnd = state->m_pWndInit;
            state->m_pWndInit = nullptr;
            if (wnd->Attach(reinterpret_cast<HWND>(wParam))) {
                wnd->PreSubclassWindow();
                wnd->InstallProcedure();
            }
        }
        // Always passes on the next hook's answer, so this hook never vetoes a creation.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    });
}

CWnd::~CWnd()
{
    // A detached object, or one whose handle now belongs to another object, leaves the window
    // alone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        ::DestroyWindow(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    if (!window)
        return nullptr;
    // The map lives in thread state, so an object is found only on the thread that attached it.
    const auto& map = AfxGetThreadState()->m_permanentMap;
    const auto it = map.find(window);
    return it == map.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND window)
{
    if (!window || m_hWnd || !IsWindow(window))
        return FALSE;
    auto& map = AfxGetThreadState()->m_permanentMap;
    // Fails when another object already owns the handle on this thread; m_hWnd is then left unset.
    if (!map.emplace(window, this).second)
        return FALSE;
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND window = m_hWnd;
    if (window)
        AfxGetThreadState()->m_permanentMap.erase(window);
    m_hWnd = nullptr;
    return window;
}

void CWnd::InstallProcedure()
{
    WNDPROC* super = GetSuperWndProcAddr();
    // Our pass-through layer is still in the chain (behind a later subclass):
    // it serves this object too.
    if (const WNDPROC stored = StoredSuper(m_hWnd)) {
        *super = stored;
        return;
    }
    *super = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC));
    SetPropW(m_hWnd, kSuperProperty, reinterpret_cast<HANDLE>(*super));
    SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
}

BOOL CWnd::SubclassWindow(HWND window)
{
    if (!Attach(window))
        return FALSE;
    PreSubclassWindow();
    InstallProcedure();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    const HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    const HWND window = m_hWnd;
    if (!window)
        return nullptr;
    // The procedure is put back only when AfxWndProc is still on top. Under a later subclass the
    // property stays, so our layer keeps forwarding without an object.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &AfxWndProc) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StoredSuper(window)));
        RemovePropW(window, kSuperProperty);
    }
    *GetSuperWndProcAddr() = nullptr;
    return Detach();
}

void CWnd::OnNcDestroyed()
{
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &AfxWndProc)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StoredSuper(m_hWnd)));
    // Unlike UnsubclassWindow, this step always drops the property, because the window is ending.
    RemovePropW(m_hWnd, kSuperProperty);
    *GetSuperWndProcAddr() = nullptr;
    Detach();
    // Runs last, after the object no longer owns the handle.
    PostNcDestroy();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!cs.lpszClass) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = cs.hInstance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_ARROW));
        windowClass.lpszClassName = kDefaultClass;
        if (!AfxRegisterClass(&windowClass))
            return FALSE;
        cs.lpszClass = kDefaultClass;
    }
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

BOOL CWnd::CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, void* param)
{
    HINSTANCE instance = AfxGetInstanceHandle();
    // CREATESTRUCTW lists cy before cx and y before x, hence the reversed order. The instance
    // falls back to the executable's module.
    CREATESTRUCTW cs{param,   instance ? instance : GetModuleHandleW(nullptr),
                     menuOrId, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    // A refused creation still ends with PostNcDestroy, as a destroyed window would.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    // The scope makes this object the one CreationHook attaches, then restores the previous
    // pending object and unhooks once CreateWindowExW returns.
    CreationScope scope(this);
    return CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                           cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams) != nullptr;
}

// Saving the outer pending object lets a CreateEx made during another window's creation restore it
// afterwards.
CWnd::CreationScope::CreationScope(CWnd* wnd)
    : m_outer(AfxGetThreadState()->m_pWndInit),
      m_hook(SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, GetCurrentThreadId()))
{
    AfxGetThreadState()->m_pWndInit = wnd;
}

CWnd::CreationScope::~CreationScope()
{
    AfxGetThreadState()->m_pWndInit = m_outer;
    // If installing the hook failed, nothing is attached during creation.
    if (m_hook)
        UnhookWindowsHookEx(m_hook);
}

CString CWnd::GetWindowText() const
{
    CString text;
    const int length = ::GetWindowTextLengthW(m_hWnd);
    if (length > 0) {
        char16_t* buffer = text.GetBufferSetLength(length);
        // GetWindowTextW's limit counts the terminator, hence length + 1. ReleaseBuffer(copied)
        // uses the real count, because the text can change between the two calls.
        const int copied = ::GetWindowTextW(m_hWnd, reinterpret_cast<WCHAR*>(buffer), length + 1);
        text.ReleaseBuffer(copied);
    }
    return text;
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    HWND centre = alternateOwner ? alternateOwner->m_hWnd : AfxGetParentOwner(m_hWnd);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // Picks the monitor of the window being centred on, or of this window, falling back to the
    // primary monitor; clamping uses its work area.
    GetMonitorInfoW(MonitorFromWindow(centre ? centre : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT area = monitor.rcWork;
    RECT around = area;
    // A hidden or minimised owner is no place to centre on.
    if (centre && ::IsWindowVisible(centre) && !IsIconic(centre))
        ::GetWindowRect(centre, &around);
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int left = (around.left + around.right) / 2 - width / 2;
    int top = (around.top + around.bottom) / 2 - height / 2;
    // Keeps the window inside the work area. Example: work area 0..1920 by 0..1040, owner
    // rectangle (100,100)-(500,400), window 600 by 400. The centre is (300,250), giving left 0 and
    // top 50, both already inside.
    left = std::max(area.left, std::min(left, static_cast<int>(area.right) - width));
    top = std::max(area.top, std::min(top, static_cast<int>(area.bottom) - height));
    POINT origin{left, top};
    // A child window is positioned in its parent's client coordinates, so the screen point is
    // converted.
    if (GetStyle() & WS_CHILD)
        ScreenToClient(::GetParent(m_hWnd), &origin);
    SetWindowPos(m_hWnd, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::GrayCtlColor(HDC dc, HWND control, UINT ctlColor, HBRUSH grayBrush, COLORREF textColour)
{
    if (!dc || !grayBrush || ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_MSGBOX ||
        ctlColor == CTLCOLOR_SCROLLBAR)
        return FALSE;
    if (ctlColor == CTLCOLOR_LISTBOX) {
        // Only the gap beside the edit of a drop-down combo box is grey;
        // a list box keeps its window colour.
        WCHAR className[16] = {};
        const HWND combo = ::GetParent(control);
        GetClassNameW(combo, className, 16);
        if (lstrcmpiW(className, L"ComboBox") != 0 ||
            (GetWindowLongW(combo, GWL_STYLE) & 0x3) != CBS_DROPDOWN)
            return FALSE;
    }
    LOGBRUSH brush{};
    if (!GetObjectW(grayBrush, sizeof brush, &brush))
        return FALSE;
    SetBkColor(dc, brush.lbColor);
    // A text colour of -1 means the system window-text colour. The caller is left to return the
    // grey brush itself.
    SetTextColor(dc, textColour == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_WINDOWTEXT) : textColour);
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep)
{
    SendToDescendants(m_hWnd, message, wParam, lParam, deep);
}

void CWnd::EnableToolTips(BOOL enable)
{
    m_bToolTips = enable;
}

INT_PTR CWnd::OnToolHitTest(POINT point, TOOLINFOW* info) const
{
    const HWND child = ChildWindowFromPointEx(m_hWnd, point, CWP_SKIPINVISIBLE);
    // -1 means no tool: either no visible child is under the point or the point is on this window
    // itself.
    if (!child || child == m_hWnd)
        return -1;
    if (info) {
        info->hwnd = m_hWnd;
        // The child's handle is the tool id; with LPSTR_TEXTCALLBACKW the tooltip asks the window
        // for the text when it shows.
        info->uId = reinterpret_cast<UINT_PTR>(child);
        info->uFlags |= TTF_IDISHWND;
        info->lpszText = LPSTR_TEXTCALLBACKW;
    }
    return ::GetDlgCtrlID(child);
}

BOOL CWnd::PreTranslateMessage(MSG* msg)
{
    if (m_bToolTips)
        RelayToolTipMessage(msg);
    return FALSE;
}

void CWnd::RelayToolTipMessage(MSG* msg)
{
    // Only WM_MOUSEMOVE and the button messages from WM_LBUTTONDOWN to WM_MBUTTONDBLCLK are
    // relayed.
    const bool mouse = msg->message == WM_MOUSEMOVE || (msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONDBLCLK);
    if (!mouse)
        return;
    AFX_THREAD_STATE* state = AfxGetThreadState();
    // The control dies with the window that owned it.
    if (!state->m_hToolTip || !IsWindow(state->m_hToolTip)) {
        state->m_hToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                                            0, 0, m_hWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
        state->m_nLastHit = -1;
        if (!state->m_hToolTip)
            return;
    }
    POINT point = msg->pt;
    ScreenToClient(m_hWnd, &point);
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    const INT_PTR hit = OnToolHitTest(point, &info);
    // The tool changes only when the hit changes. Example: moving from control 5 to control 7
    // deletes tool 5 and adds tool 7; further moves over 7 only relay.
    if (hit != state->m_nLastHit || info.hwnd != state->m_lastInfo.hwnd || info.uId != state->m_lastInfo.uId) {
        if (state->m_nLastHit != -1)
            SendMessageW(state->m_hToolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&state->m_lastInfo));
        if (hit != -1)
            SendMessageW(state->m_hToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        state->m_nLastHit = hit;
        state->m_lastInfo = info;
    }
    if (hit != -1)
        SendMessageW(state->m_hToolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The command's result comes from routing; *result stays 0.
    if (message == WM_COMMAND)
        return OnCommand(wParam, lParam);
    if (message == WM_NOTIFY)
        return reinterpret_cast<NMHDR*>(lParam)->hwndFrom && OnNotify(wParam, lParam, result);

    // Owner-draw and colour messages go to the control first.
    HWND child = nullptr;
    // Owner-draw menu items have no control, so they skip reflection. WM_MEASUREITEM carries no
    // handle, so the control is found by its id.
    if (message == WM_DRAWITEM && reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
        child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
    else if (message == WM_MEASUREITEM && reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
        child = ::GetDlgItem(m_hWnd, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID));
    else if (message == WM_DELETEITEM)
        child = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
    else if (message == WM_COMPAREITEM)
        child = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
    else if (IsCtlColor(message))
        child = reinterpret_cast<HWND>(lParam);
    if (child && ReflectLastMsg(child, message, wParam, lParam, result))
        return TRUE;

    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message);
    // The message map comes last; its handler's return value decides whether the message counts as
    // handled.
    return entry && entry->pfnHandler(this, AFX_HANDLER_CALL{message, wParam, lParam, result, 0, nullptr});
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    int code = HIWORD(wParam);
    if (control) {
        LRESULT ignored = 0;
        // The control's own object gets the first chance through reflection; only if it declines
        // is the command routed through this window.
        if (ReflectLastMsg(control, WM_COMMAND, wParam, lParam, &ignored))
            return TRUE;
    } else {
        // Menus (0) and accelerators (1) alike are commands.
        code = CN_COMMAND;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (ReflectLastMsg(header->hwndFrom, WM_NOTIFY, 0, lParam, result))
        return TRUE;
    AFX_NOTIFY notify{result, header};
    // The command code packs the notification code in the low word, truncated to 16 bits, and
    // WM_NOTIFY in the high word.
    return OnCmdMsg(static_cast<UINT>(header->idFrom), MAKELONG(header->code, WM_NOTIFY), &notify, nullptr);
}

BOOL CWnd::ReflectLastMsg(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* wnd = FromHandlePermanent(child);
    // Reflection reaches only controls attached to an object on this thread.
    return wnd && wnd->OnChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    return ReflectChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND)
        return OnCmdMsg(0, MAKELONG(HIWORD(wParam), WM_REFLECT_BASE + WM_COMMAND), nullptr, nullptr);
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        AFX_NOTIFY notify{result, header};
        return OnCmdMsg(0, MAKELONG(header->code, WM_REFLECT_BASE + WM_NOTIFY), &notify, nullptr);
    }
    if (IsCtlColor(message))
        return OnWndMsg(WM_REFLECT_BASE + WM_CTLCOLOR, wParam, message - WM_CTLCOLORMSGBOX, result);
    return OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, result);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The subclassed window's previous procedure takes precedence; without one, the system default
    // handles the message.
    if (const WNDPROC super = *GetSuperWndProcAddr())
        return CallWindowProcW(super, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    const MSG& last = AfxGetThreadState()->m_lastSentMsg;
    // Replays the thread's last recorded message through DefWindowProc, so a handler can pass it
    // on without keeping its parameters.
    return DefWindowProc(last.message, last.wParam, last.lParam);
}

WNDPROC* CWnd::GetSuperWndProcAddr()
{
    return &m_pfnSuper;
}
