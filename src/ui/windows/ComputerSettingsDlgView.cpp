/*
 * Binds the computer settings dialog's controls to its controller's fields. Refresh copies
 * locationText and the two check boxes into the controls and repaints the preview. The controls'
 * notifications copy the user's changes back unless Refresh is the one changing them. OK and
 * Cancel go to the controller's OnOK and OnCancel. Each showing calls OnShowWindow after the
 * default handling has run.
 */
#include "ui/windows/ComputerSettingsDlgView.h"

#include "ResourceIds.h"
#include "ui/windows/DialogControls.h"

ComputerSettingsDlgView::ComputerSettingsDlgView(desktop::ComputerSettingsDlg& model)
    : DialogWindowView(IDD_COMPUTER_SETTINGS), _model(model)
{
}

BOOL ComputerSettingsDlgView::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The preview label is subclassed here, after the template's controls exist, so Refresh can
    // paint it through CFontStatic.
    _previewLabel.SubclassDlgItem(IDC_PREVIEW, this);
    CenterWindow();
    return TRUE;
}

void ComputerSettingsDlgView::Refresh()
{
    // Refresh can be called before the window exists; it then does nothing.
    if (!m_hWnd)
        return;
    _refreshing = true;
    SetControlText(m_hWnd, IDC_LOCATION, _model.locationText);
    CheckDlgButton(m_hWnd, IDC_AUTOSTART, _model.autoStartChecked ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_OFFER_UPDATES, _model.offerUpdatesChecked ? BST_CHECKED : BST_UNCHECKED);
    _refreshing = false;
    ShowGreyLabel(_previewLabel, _model.previewText);
}

void ComputerSettingsDlgView::OnCommandFromControl(UINT id, UINT code)
{
    if (_refreshing)
        return;
    // Each keystroke in the location box copies the whole text into locationText before the
    // controller's OnLocationChange runs.
    if (id == IDC_LOCATION && code == EN_CHANGE) {
        _model.locationText = ControlText(m_hWnd, IDC_LOCATION);
        _model.OnLocationChange();
    } else if (id == IDC_AUTOSTART && code == BN_CLICKED) {
        _model.autoStartChecked = IsDlgButtonChecked(m_hWnd, IDC_AUTOSTART) == BST_CHECKED;
    } else if (id == IDC_OFFER_UPDATES && code == BN_CLICKED) {
        _model.offerUpdatesChecked = IsDlgButtonChecked(m_hWnd, IDC_OFFER_UPDATES) == BST_CHECKED;
    }
}

BOOL ComputerSettingsDlgView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            _model.OnOK();
        else if (LOWORD(wParam) == IDCANCEL)
            _model.OnCancel();
        else
            OnCommandFromControl(LOWORD(wParam), HIWORD(wParam));
        *result = 0;
        // Every WM_COMMAND is reported as handled, so CDialog's own OK and Cancel handling is not
        // reached.
        return TRUE;
    case WM_SHOWWINDOW: {
        // The base handling runs first. OnShowWindow follows only when the window is being shown
        // (wParam nonzero), not when it is hidden.
        const BOOL handled = CDialog::OnWndMsg(message, wParam, lParam, result);
        if (wParam)
            _model.OnShowWindow();
        return handled;
    }
    default:
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
}
