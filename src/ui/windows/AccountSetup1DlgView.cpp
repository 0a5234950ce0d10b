/*
 * Binds the first new-account page to its controller. Refresh copies the controller's texts and
 * sharing choice into the controls and disables input while a registration runs. Control notices
 * write the user's edits and radio choice back, and OK, status messages and timers are forwarded
 * to the controller. From creation to destruction the window is registered with the window binding
 * as the account set-up window.
 */
#include "ui/windows/AccountSetup1DlgView.h"

#include "ResourceIds.h"
#include "ui/core/DesktopMessages.h"
#include "ui/windows/DialogControls.h"
#include "ui/windows/WindowSystemBinding.h"

namespace {

// These are the three sharing radio buttons. The controller's sharingChoice holds the id of one of
// them.
constexpr int kSharingButtons[] = {desktop::kShareITunesLibrary, desktop::kShareWinampLibrary, desktop::kShareFolders};

} // namespace

// The dialog's owner is the main window's permanent CWnd, found through the binding; the binding
// is also kept for registering this window.
AccountSetup1DlgView::AccountSetup1DlgView(desktop::AccountSetup1Dlg& model, WindowSystemBinding& windows)
    : DialogWindowView(IDD_ACCOUNT_SETUP1, CWnd::FromHandlePermanent(windows.Handle(desktop::DesktopWindow::Main))),
      _model(model), _windows(windows)
{
}

BOOL AccountSetup1DlgView::OnInitDialog()
{
    CDialog::OnInitDialog();
    _errorLabel.SubclassDlgItem(IDC_ERROR, this);
    _hintLabel.SubclassDlgItem(IDC_HINT, this);
    _previewLabel.SubclassDlgItem(IDC_PREVIEW, this);
    SetGreyFont(_hintLabel);
    SetGreyFont(_previewLabel);
    CenterWindow();
    // From here until WM_DESTROY, anything sent to the account set-up window reaches this dialog.
    _windows.Bind(desktop::DesktopWindow::AccountSetup, m_hWnd);
    // Fills the controls from the controller before the page is first shown.
    Refresh();
    return TRUE;
}

void AccountSetup1DlgView::Refresh()
{
    if (!m_hWnd)
        return;
    _refreshing = true;
    SetControlText(m_hWnd, IDC_ACCOUNT_NAME, _model.nameText);
    SetControlText(m_hWnd, IDC_ACCOUNT_PASSWORD, _model.passwordText);
    SetControlText(m_hWnd, IDC_ACCOUNT_CONFIRM, _model.confirmText);
    SetControlText(m_hWnd, IDC_LOCATION, _model.locationText);
    // Only the button whose id equals sharingChoice is checked. A choice that matches none of the
    // three leaves all of them clear.
    for (int id : kSharingButtons)
        CheckDlgButton(m_hWnd, id, _model.sharingChoice == id ? BST_CHECKED : BST_UNCHECKED);
    // Nothing is typed or sent again while the registration runs: a second
    // one would find the first one's client still there.
    const bool idle = !_model.Registering();
    // The eight controls are all enabled or all disabled together, following Registering().
    for (int id : {IDC_ACCOUNT_NAME, IDC_ACCOUNT_PASSWORD, IDC_ACCOUNT_CONFIRM, IDC_LOCATION,
                   kSharingButtons[0], kSharingButtons[1], kSharingButtons[2], IDOK})
        ::EnableWindow(GetDlgItem(id), idle);
    _refreshing = false;
    ShowGreyLabel(_previewLabel, _model.previewText);
    ShowErrorText(_errorLabel, _model.errorText);
}

void AccountSetup1DlgView::OnCommandFromControl(UINT id, UINT code)
{
    if (_refreshing)
        return;
    switch (id) {
    case IDC_ACCOUNT_NAME:
    case IDC_LOCATION:
        if (code != EN_CHANGE)
            return;
        // Both fields are read whichever edit changed, so the controller is told only after it
        // holds the current name and location pair.
        _model.nameText = ControlText(m_hWnd, IDC_ACCOUNT_NAME);
        _model.locationText = ControlText(m_hWnd, IDC_LOCATION);
        _model.OnNameOrLocationChange();
        return;
    case IDC_ACCOUNT_PASSWORD:
    case IDC_ACCOUNT_CONFIRM:
        if (code != EN_CHANGE)
            return;
        // Password edits only update the fields; the controller is not notified of them.
        _model.passwordText = ControlText(m_hWnd, IDC_ACCOUNT_PASSWORD);
        _model.confirmText = ControlText(m_hWnd, IDC_ACCOUNT_CONFIRM);
        return;
    default:
        // A click on one of the radio buttons chooses it.
        for (int button : kSharingButtons) {
            // Only BN_CLICKED from one of the three buttons changes the choice. Any other control
            // or notice changes nothing.
            if (static_cast<int>(id) == button && code == BN_CLICKED)
                _model.sharingChoice = button;
        }
        return;
    }
}

BOOL AccountSetup1DlgView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            _model.OnOK();
            // Refreshing right after OK means a registration that OK started disables the controls
            // before the next message is handled.
            Refresh();
            break;
        }
        if (LOWORD(wParam) == IDCANCEL)
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        OnCommandFromControl(LOWORD(wParam), HIWORD(wParam));
        break;
    case desktop::WM_NEW_ACCOUNT_STATUS:
        _model.HandleMessage(message, wParam, lParam);
        break;
    case WM_TIMER:
        _model.OnTimer(static_cast<int>(wParam));
        break;
    case WM_SETCURSOR:
        // Outside a registration the normal cursor handling applies. During one the wait cursor is
        // set, and TRUE marks the message as handled.
        if (!_model.Registering())
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        // IDC_WAIT, in its wide form.
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
        *result = TRUE;
        return TRUE;
    case WM_DESTROY:
        // Unbinding here stops results and timers from being routed to a handle that is being
        // destroyed.
        _windows.Bind(desktop::DesktopWindow::AccountSetup, nullptr);
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    default:
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}
