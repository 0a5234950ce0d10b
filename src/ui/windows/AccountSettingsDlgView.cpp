/*
 * Binds the account settings window to its controller. Refresh pushes the controller's four text
 * fields into the edits, and any edit change pulls all four back. OK goes to the controller, and
 * every other command goes to the dialog base.
 */
#include "ui/windows/AccountSettingsDlgView.h"

#include "ResourceIds.h"
#include "ui/windows/DialogControls.h"

AccountSettingsDlgView::AccountSettingsDlgView(desktop::AccountSettingsDlg& model)
    : DialogWindowView(IDD_ACCOUNT_SETTINGS), _model(model)
{
}

BOOL AccountSettingsDlgView::OnInitDialog()
{
    CDialog::OnInitDialog();
    _labelA.SubclassDlgItem(IDC_HINT, this);
    _labelB.SubclassDlgItem(IDC_LABEL, this);
    _errorLabel.SubclassDlgItem(IDC_SETTINGS_ERROR, this);
    SetGreyFont(_labelA);
    SetGreyFont(_labelB);
    return TRUE;
}

void AccountSettingsDlgView::Refresh()
{
    if (!m_hWnd)
        return;
    // Writing the controls raises EN_CHANGE for each of them. The flag makes OnWndMsg ignore those
    // notices, so the controller's fields are not read back halfway through the fill.
    _refreshing = true;
    SetControlText(m_hWnd, IDC_SETTINGS_NEW_PASSWORD, _model.newPasswordText);
    SetControlText(m_hWnd, IDC_SETTINGS_CONFIRM, _model.confirmText);
    SetControlText(m_hWnd, IDC_ACCOUNT_EMAIL, _model.emailText);
    SetControlText(m_hWnd, IDC_ACCOUNT_DISPLAY_NAME, _model.displayNameText);
    _refreshing = false;
    ShowErrorText(_errorLabel, _model.errorText);
}

BOOL AccountSettingsDlgView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_COMMAND)
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    switch (LOWORD(wParam)) {
    case IDOK:
        _model.OnOK();
        break;
    case IDC_SETTINGS_NEW_PASSWORD:
    case IDC_SETTINGS_CONFIRM:
    case IDC_ACCOUNT_EMAIL:
    case IDC_ACCOUNT_DISPLAY_NAME:
        // A change in any one edit copies all four fields. Other notices from these edits, and
        // changes caused by Refresh, are reported as handled without doing anything.
        if (HIWORD(wParam) == EN_CHANGE && !_refreshing) {
            _model.newPasswordText = ControlText(m_hWnd, IDC_SETTINGS_NEW_PASSWORD);
            _model.confirmText = ControlText(m_hWnd, IDC_SETTINGS_CONFIRM);
            _model.emailText = ControlText(m_hWnd, IDC_ACCOUNT_EMAIL);
            _model.displayNameText = ControlText(m_hWnd, IDC_ACCOUNT_DISPLAY_NAME);
        }
        break;
    default:
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}
