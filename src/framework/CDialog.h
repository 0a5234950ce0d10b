// CDialog: a dialog from a template of the resource module, run modally
// (DoModal: the owner disabled, a nested message loop that keeps the
// thread's PreTranslateMessage and idle processing) or modeless (Create:
// it lives beside the application's loop, hidden and shown again as often
// as wanted). Controls are bound to their wrappers by DoDataExchange.
#pragma once

#include "framework/CWnd.h"

class CDialog;

// The direction of one UpdateData pass.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // The control with id; null (and the exchange failed) when the dialog has none.
    HWND PrepareCtrl(int id);
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
    // Set when a control was missing; UpdateData then answers FALSE.
    BOOL m_bFailed = FALSE;
};

// Binds control (once) to the dialog's control id by subclassing it.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// The control's text to or from value.
void DDX_Text(CDataExchange* dx, int id, CString& value);
// A check box's state (BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE).
void DDX_Check(CDataExchange* dx, int id, int& value);

class CDialog : public CWnd {
    DECLARE_RUNTIME_CLASS(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
    ~CDialog() override = default;

    // A modeless dialog from template templateId owned by parent; FALSE
    // (logged) when the template is missing or the dialog cannot be made.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Runs the dialog modally; its end code, or -1 (logged) when the
    // template is missing or the dialog cannot be made.
    virtual INT_PTR DoModal();
    // Ends a modal loop with result; hides a modeless dialog.
    void EndDialog(int result);

    // Called once the controls exist: UpdateData(FALSE); TRUE sets the focus
    // to the first control.
    virtual BOOL OnInitDialog();
    // IDOK: UpdateData(TRUE), then EndDialog(IDOK) when it succeeded.
    virtual void OnOK();
    // IDCANCEL: EndDialog(IDCANCEL).
    virtual void OnCancel();
    // Runs DoDataExchange in one direction; FALSE when it failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Translates the dialog keys (Tab, Enter, Escape, access keys).
    BOOL PreTranslateMessage(MSG* msg) override;

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    virtual void DoDataExchange(CDataExchange* dx);
    // The loop of DoModal; answers the end code.
    int RunModalLoop();

    DECLARE_MESSAGE_MAP()

private:
    friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    // Creates the dialog window from the template; FALSE (logged) on failure.
    BOOL CreateFromTemplate(UINT templateId, HWND owner);

    BOOL m_bContinueModal = FALSE;
    int m_nModalResult = -1;
};
