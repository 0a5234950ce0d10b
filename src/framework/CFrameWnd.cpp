/*
 * Implements the frame's creation, its accelerators, its layout and its status text, with a
 * message map that routes the size, idle-update and message-string messages to their handlers. A
 * size change lays the bars out at once. A delayed request waits in m_nIdleFlags until the
 * idle-update message, and both paths go through RecalcLayout, which clears those flags. Set and
 * pop of the status text share one handler, which keeps the last string id and returns the one
 * before it. Keystrokes meet the accelerator table only after the base window's pre-translation
 * declines them.
 */
#include "framework/CFrameWnd.h"

#include "framework/AfxState.h"

IMPLEMENT_RUNTIME_CLASS(CFrameWnd, CWnd)
IMPLEMENT_RUNTIME_CLASS(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_RUNTIME_CLASS(CDocTemplate, CCmdTarget)
IMPLEMENT_RUNTIME_CLASS(CToolBar, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
    ON_MESSAGE(WM_SIZE, OnSizeMessage)
    ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
    ON_MESSAGE(WM_POPMESSAGESTRING, OnPopMessageString)
END_MESSAGE_MAP()

BOOL CFrameWnd::Create(const WCHAR* className, const WCHAR* title, DWORD style, const RECT& rect, CWnd* parent)
{
    // A left of CW_USEDEFAULT marks the default rect, and then every other coordinate also becomes
    // CW_USEDEFAULT so the system picks position and size; {10,20,110,220} instead gives x 10, y
    // 20, width 100 and height 200.
    const bool placed = rect.left != CW_USEDEFAULT;
    return CreateEx(0, className, title, style, rect.left, placed ? rect.top : CW_USEDEFAULT,
                    placed ? rect.right - rect.left : CW_USEDEFAULT, placed ? rect.bottom - rect.top : CW_USEDEFAULT,
                    parent ? parent->m_hWnd : nullptr, nullptr);
}

BOOL CFrameWnd::LoadAccelTable(UINT id)
{
    // A second load is refused and the table already loaded stays.
    if (m_hAccelTable)
        return FALSE;
    m_hAccelTable = LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
    return m_hAccelTable != nullptr;
}

void CFrameWnd::RecalcLayout(BOOL)
{
    if (m_bInRecalcLayout || !m_hWnd)
        return;
    // Set for the whole pass so that a nested call returns at once.
    m_bInRecalcLayout = TRUE;
    // Clearing the pending idle flags lets a direct layout also satisfy a delayed request, so the
    // idle pass does not repeat it.
    m_nIdleFlags &= ~(idleLayout | idleNotify);
    // The bar ids 0 to 0xFFFF are all placed; the client pane gets the rest, with m_rectBorder
    // passed as extra margins.
    RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST, reposExtra, &m_rectBorder);
    m_bInRecalcLayout = FALSE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    // Only keystroke messages reach the accelerator table; a nonzero result means it was
    // translated into a command and must not be dispatched.
    const bool key = msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST;
    return key && m_hAccelTable && TranslateAcceleratorW(m_hWnd, m_hAccelTable, msg);
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM)
{
    if (m_nIdleFlags & idleLayout)
        RecalcLayout((m_nIdleFlags & idleNotify) != 0);
    // Every flag is cleared, including idleMenu and idleTitle, which this handler does not act on.
    m_nIdleFlags = 0;
    return 0;
}

LRESULT CFrameWnd::OnSizeMessage(WPARAM type, LPARAM)
{
    // The default handling runs first, and a minimized frame skips the layout because its client
    // area is empty.
    Default();
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
    return 0;
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM id, LPARAM text)
{
    // The previous id is returned so a caller can show it again later.
    const UINT last = m_nIDLastMessage;
    if (const HWND bar = GetMessageBar()) {
        // Id 0 means lParam carries the text itself; a null text clears the bar.
        if (id == 0) {
            ::SetWindowTextW(bar, text ? reinterpret_cast<const WCHAR*>(text) : L"");
        } else {
            // A string missing from the resources shows an empty bar.
            WCHAR buffer[256] = {};
            // LoadStringW stops at 255 units plus the terminator.
            if (const HINSTANCE module = AfxFindStringResourceHandle(static_cast<UINT>(id)))
                LoadStringW(module, static_cast<UINT>(id), buffer, 256);
            ::SetWindowTextW(bar, buffer);
        }
    }
    // Recorded even when the frame has no message bar.
    m_nIDLastMessage = static_cast<UINT>(id);
    return last;
}

LRESULT CFrameWnd::OnPopMessageString(WPARAM id, LPARAM text)
{
    // Goes through the set handler, so this also returns the previous id.
    return SendMessage(WM_SETMESSAGESTRING, id, text);
}

CRecentFileList* AfxGetRecentFileList()
{
    return nullptr;
}

CDocTemplate* AfxGetFirstDocTemplate()
{
    return nullptr;
}
