/*
 * Binds the second new-account page to its controller. Refresh writes the e-mail and display-name
 * fields into their edits, and a change in either edit copies both back. OK goes to the
 * controller, and every other command, Cancel included, is left to the dialog base.
 */
#include "ui/windows/AccountSetup3DlgView.h"

#include "ResourceIds.h"
#include "ui/windows/DialogControls.h"
#include "ui/windows/WindowSystemBinding.h"

// The binding is used only to find the main window as owner; it is not kept.
AccountSetup3DlgView::AccountSetup3DlgView(desktop::AccountSetup3Dlg& model, WindowSystemBinding& windows)
    : DialogWindowView(IDD_ACCOUNT_SETUP3, CWnd::FromHandlePermanent(windows.Handle(desktop::DesktopWindow::Main))),
      _model(model)
{
}

BOOL AccountSetup3DlgView::OnInitDialog()
{
    CDialog::OnInitDialog();
    _labelA.SubclassDlgItem(IDC_HINT, this);
    _labelB.SubclassDlgItem(IDC_LABEL, this);
    _errorLabel.SubclassDlgItem(IDC_ERROR, this);
    SetGreyFont(_labelA);
    SetGreyFont(_labelB);
    CenterWindow();
    Refresh();
    return TRUE;
}

void AccountSetup3DlgView::Refresh()
{
    if (!m_hWnd)
        return;
    // Filling the edits raises EN_CHANGE; the flag keeps those notices from being copied back.
    _refreshing = true;
    SetControlText(m_hWnd, IDC_ACCOUNT_EMAIL, _model.emailText);
    SetControlText(m_hWnd, IDC_ACCOUNT_DISPLAY_NAME, _model.displayNameText);
    _refreshing = false;
    ShowErrorText(_errorLabel, _model.errorText);
}

BOOL AccountSetup3DlgView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_COMMAND)
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    const UINT id = LOWORD(wParam);
    if (id == IDOK) {
        _model.OnOK();
    } else if ((id == IDC_ACCOUNT_EMAIL || id == IDC_ACCOUNT_DISPLAY_NAME) && HIWORD(wParam) == EN_CHANGE) {
        // Notices caused by Refresh are still reported as handled, but nothing is copied back.
        if (!_refreshing) {
            _model.emailText = ControlText(m_hWnd, IDC_ACCOUNT_EMAIL);
            _model.displayNameText = ControlText(m_hWnd, IDC_ACCOUNT_DISPLAY_NAME);
        }
    } else {
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}
