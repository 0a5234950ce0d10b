// CFrameWnd: a window with bars along its edges and one client window in
// what they leave (RecalcLayout), laid out again at idle time when asked
// to (DelayRecalcLayout), with an accelerator table translated before the
// message is dispatched, and a message bar showing the status texts.
//
// The multiple-document frame, document templates, the recent-file list
// and tool-bar resources are here only as far as callers ask them: the
// desktop program has no frame with documents, so each answers "none".
#pragma once

#include "framework/CWnd.h"

// Child ids of a frame: the bars, the message (status) bar, the client.
constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
// The status text of the idle state (a string of the resource module).
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;
// wParam: a string id (0: none); lParam: the text when the id is 0.
constexpr UINT WM_SETMESSAGESTRING = 0x0362;
// Shows the status text of wParam again unless a menu is tracking.
constexpr UINT WM_POPMESSAGESTRING = 0x0375;

class CFrameWnd : public CWnd {
    DECLARE_RUNTIME_CLASS(CFrameWnd)
public:
    // What the next idle pass must do (m_nIdleFlags).
    enum IdleFlags { idleMenu = 1, idleTitle = 2, idleNotify = 4, idleLayout = 8 };

    CFrameWnd() = default;

    BOOL Create(const WCHAR* className, const WCHAR* title, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0}, CWnd* parent = nullptr);
    // The frame's accelerators from the resource module.
    BOOL LoadAccelTable(UINT id);

    // Lays the bars out, then the client window (AFX_IDW_PANE_FIRST) in
    // the rest; not re-entrant.
    virtual void RecalcLayout(BOOL notify = TRUE);
    // Marks the layout for the next idle update.
    void DelayRecalcLayout(BOOL notify = TRUE) { m_nIdleFlags |= idleLayout | (notify ? idleNotify : 0); }
    // The status bar child, or null.
    HWND GetMessageBar() const { return ::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR); }

    // Accelerators first, then the base handling.
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIdleFlags = 0;
    HACCEL m_hAccelTable = nullptr;
    // The string id shown last in the message bar (0 for a text).
    UINT m_nIDLastMessage = 0;
    // Margins around the client window left by borders (RecalcLayout).
    RECT m_rectBorder{};

protected:
    LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);
    LRESULT OnSizeMessage(WPARAM, LPARAM);
    LRESULT OnSetMessageString(WPARAM, LPARAM);
    LRESULT OnPopMessageString(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    BOOL m_bInRecalcLayout = FALSE;
};

// The multiple-document frame: the desktop program shows no documents, so
// no child is ever active.
class CMDIFrameWnd : public CFrameWnd {
    DECLARE_RUNTIME_CLASS(CMDIFrameWnd)
public:
    CFrameWnd* MDIGetActive(BOOL* maximized = nullptr) const
    {
        if (maximized)
            *maximized = FALSE;
        return nullptr;
    }
    HWND m_hWndMDIClient = nullptr;
};

// A document template; the application registers none.
class CDocTemplate : public CCmdTarget {
    DECLARE_RUNTIME_CLASS(CDocTemplate)
public:
    // Names of the template's documents (document name, file-type name ...).
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
    BOOL GetDocString(CString& text, DocStringIndex) const
    {
        text.Empty();
        return FALSE;
    }
    UINT m_nIDResource = 0;
};

// The recent-file list; the application keeps none (AfxGetRecentFileList
// answers null), so callers show no entries.
class CRecentFileList {
public:
    int GetSize() const { return 0; }
};
CRecentFileList* AfxGetRecentFileList();
// The application's document templates: none.
CDocTemplate* AfxGetFirstDocTemplate();

// A tool bar from a tool-bar resource: the desktop program has no frame to
// dock one to, so loading one fails and the bar stays empty.
class CToolBar : public CWnd {
    DECLARE_RUNTIME_CLASS(CToolBar)
public:
    BOOL LoadToolBar(UINT) { return FALSE; }
};
