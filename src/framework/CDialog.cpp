/*
 * Creates dialogs from RT_DIALOG templates in the resource module and runs them modeless or modal.
 * CreateFromTemplate calls CreateDialogIndirectParamW inside a CreationScope, and AfxDlgProc finds
 * the CDialog with FromHandlePermanent when WM_INITDIALOG arrives. DoModal disables the owner and
 * runs RunModalLoop, which alternates idle passes with PumpMessage until EndDialog clears
 * m_bContinueModal or the window is gone; it then re-enables the owner and destroys the window.
 * UpdateData runs DoDataExchange with a CDataExchange whose DDX helpers move values by control id
 * and mark the exchange failed on a missing control.
 */
#include "framework/CDialog.h"

#include <string>

#include "framework/AfxState.h"
#include "framework/CWinThread.h"
#include "framework/EntryBarrier.h"
#include "host/HostLog.h"

IMPLEMENT_RUNTIME_CLASS(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

namespace {

const DLGTEMPLATE* FindTemplate(UINT templateId)
{
    const HINSTANCE module = AfxGetResourceHandle();
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(templateId), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    return loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

// The owner of a modal dialog: the top-level window of the given parent,
// else of the thread's main window.
HWND ModalOwner(CWnd* parent)
{
    HWND owner = parent ? parent->m_hWnd : nullptr;
    if (!owner)
        if (CWnd* main = AfxGetMainWnd())
            owner = main->m_hWnd;
    // GA_ROOT climbs to the top-level window, so a child parent still disables its whole frame.
    return owner ? GetAncestor(owner, GA_ROOT) : nullptr;
}

} // namespace

// The dialog procedure behind the dialog class's own procedure: only
// WM_INITDIALOG needs it; the rest goes through AfxWndProc's message map.
INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM, LPARAM)
{
    // FALSE for every other message leaves it to the default dialog processing.
    if (message != WM_INITDIALOG)
        return FALSE;
    return AfxGuardEntry("AfxDlgProc", INT_PTR{TRUE}, [&]() -> INT_PTR {
        auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(window));
        // TRUE lets the system put the focus on the first control; an unbound window also answers
        // TRUE.
        return dialog ? dialog->OnInitDialog() : TRUE;
    });
}

HWND CDataExchange::PrepareCtrl(int id)
{
    const HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!control) {
        HOST_LOG(HOST_LOG_ERROR, ("Dialog data exchange: no control " + std::to_string(id)).c_str());
        m_bFailed = TRUE;
    }
    return control;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // An already bound wrapper is skipped, so repeated UpdateData passes do not subclass twice.
    if (control.m_hWnd)
        return;
    // A missing control was already marked by PrepareCtrl; here only a failed subclass sets the
    // flag.
    if (dx->PrepareCtrl(id) && !control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd))
        dx->m_bFailed = TRUE;
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    const HWND control = dx->PrepareCtrl(id);
    if (!control)
        return;
    if (!dx->m_bSaveAndValidate) {
        ::SetWindowTextW(control, AfxWide(value));
        return;
    }
    const int length = ::GetWindowTextLengthW(control);
    char16_t* buffer = value.GetBufferSetLength(length);
    // GetWindowTextW gets length + 1 for the terminator and answers the count actually copied,
    // which ReleaseBuffer takes as the real length.
    value.ReleaseBuffer(::GetWindowTextW(control, reinterpret_cast<WCHAR*>(buffer), length + 1));
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    const HWND control = dx->PrepareCtrl(id);
    if (!control)
        return;
    // BM_GETCHECK answers 0, 1 or 2 as in the BST_ constants.
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

BOOL CDialog::CreateFromTemplate(UINT templateId, HWND owner)
{
    const DLGTEMPLATE* dialogTemplate = FindTemplate(templateId);
    if (!dialogTemplate) {
        HOST_LOG(HOST_LOG_ERROR,
                 ("Dialog template " + std::to_string(templateId) + " is missing from the resource module").c_str());
        return FALSE;
    }
    m_nIDTemplate = templateId;
    HWND window;
    {
        // WM_INITDIALOG is sent from inside CreateDialogIndirectParamW, so AfxDlgProc runs while
        // this scope is still open.
        CreationScope scope(this);
        window = CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate, owner, &AfxDlgProc, 0);
    }
    if (!window) {
        HOST_LOG(HOST_LOG_ERROR, ("Dialog " + std::to_string(templateId) + " could not be created").c_str());
        // A window made and destroyed during WM_INITDIALOG is gone already.
        if (m_hWnd && !IsWindow(m_hWnd))
            Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    if (m_hWnd)
        return FALSE;
    // A null parent keeps the one given to the constructor.
    if (parent)
        m_pParentWnd = parent;
    return CreateFromTemplate(templateId, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr);
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd)
        return -1;
    const HWND owner = ModalOwner(m_pParentWnd);
    // The owner is disabled only when it was enabled, and only that one is
    // enabled again.
    const bool disabledOwner = owner && ::IsWindowEnabled(owner);
    if (disabledOwner)
        ::EnableWindow(owner, FALSE);
    // A dialog destroyed without EndDialog answers this -1.
    m_nModalResult = -1;
    if (CreateFromTemplate(m_nIDTemplate, owner)) {
        m_bContinueModal = TRUE;
        RunModalLoop();
        m_bContinueModal = FALSE;
        // Hiding comes before the owner is enabled and activated, and destruction comes last.
        if (m_hWnd)
            SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (disabledOwner) {
        ::EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    if (m_hWnd)
        DestroyWindow();
    return m_nModalResult;
}

int CDialog::RunModalLoop()
{
    // Without an application object the loop still filters through the
    // windows' PreTranslateMessage.
    CWinThread fallback;
    CWinThread* thread = AfxGetThread() ? AfxGetThread() : &fallback;
    bool idle = true;
    bool shown = (GetStyle() & WS_VISIBLE) != 0;
    LONG idleCount = 0;
    MSG peek;
    // A dialog destroyed by one of its handlers ends the loop too.
    while (m_bContinueModal && m_hWnd) {
        // While no message waits, the dialog is shown on its first idle moment and idle passes run
        // with a rising count until OnIdle answers FALSE; PumpMessage then waits.
        while (m_bContinueModal && m_hWnd && idle && !PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!shown) {
                ShowWindow(SW_SHOWNORMAL);
                shown = true;
            }
            // The dialog's own idle update, then the application's.
            SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount);
            if (!thread->OnIdle(idleCount++))
                idle = false;
        }
        do {
            if (!m_bContinueModal)
                break;
            if (!thread->PumpMessage()) {
                // WM_QUIT ends the application: leave it, with its exit
                // code, for the outer loop.
                PostQuitMessage(static_cast<int>(AfxGetThreadState()->m_msgCur.wParam));
                m_bContinueModal = FALSE;
                break;
            }
            // A message that counts as idle restarts idle processing at count 0.
            if (thread->IsIdleMessage(&AfxGetThreadState()->m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (m_bContinueModal && m_hWnd && PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
    return m_nModalResult;
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    // During a modal loop only the flag changes; DoModal hides and destroys the window.
    if (m_bContinueModal) {
        m_bContinueModal = FALSE;
        // Wakes the loop if it waits for a message.
        PostMessageW(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd) {
        // A modeless dialog is only hidden, so it can be shown again without a new Create, which
        // refuses while m_hWnd is set.
        ShowWindow(SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed exchange leaves the dialog open.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    if (!m_hWnd)
        return FALSE;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    if (CWnd::PreTranslateMessage(msg))
        return TRUE;
    // Only keyboard and mouse input is a dialog key.
    const bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                       (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    // The child test keeps messages for other windows, such as another modeless dialog, away from
    // this dialog's IsDialogMessageW.
    return input && m_hWnd && (msg->hwnd == m_hWnd || IsChild(m_hWnd, msg->hwnd)) && IsDialogMessageW(m_hWnd, msg);
}
