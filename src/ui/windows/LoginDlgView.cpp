/*
 * The login dialog's view. Refresh copies the controller's name, password, remember box, enabled
 * state and status into the controls. The controls' notifications copy edits back unless Refresh
 * is the one changing them. OK, Cancel and link clicks call the controller, and WM_LOGIN_STATUS
 * and timers are forwarded to it. While a login is in progress the cursor is the wait cursor.
 */
#include "ui/windows/LoginDlgView.h"

#include "ResourceIds.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopText.h"
#include "ui/windows/DialogControls.h"
#include "winelib/WideText.h"

LoginDlgView::LoginDlgView(desktop::LoginDlg& model, const StringSource& texts)
    : CDialog(IDD_LOGIN), _model(model), _texts(texts)
{
}

BOOL LoginDlgView::OnInitDialog()
{
    CDialog::OnInitDialog();
    _statusLine.SubclassDlgItem(IDC_LOGIN_STATUS, this);
    _createAccountLink.SubclassDlgItem(IDC_LOGIN_CREATE_ACCOUNT, this);
    // The template's enabled state is read once, before any Refresh. A link disabled in the
    // template is never touched by Refresh, whatever linkEnabled says.
    _linkEnabledInTemplate = ::IsWindowEnabled(_createAccountLink.m_hWnd) != FALSE;
    return TRUE;
}

void LoginDlgView::Show()
{
    ShowWindow(SW_SHOW);
    SetForegroundWindow(m_hWnd);
    // The focus starts in the name box and moves on past what is filled in.
    ::SetFocus(GetDlgItem(IDC_LOGIN_NAME));
    if (!_model.nameText.empty())
        SendMessage(WM_NEXTDLGCTL, 0, FALSE);
    if (_model.passwordText.empty())
        SendMessage(WM_NEXTDLGCTL, 0, FALSE);
}

void LoginDlgView::Hide()
{
    ShowWindow(SW_HIDE);
}

bool LoginDlgView::IsVisible() const
{
    return IsWindowVisible() != FALSE;
}

void LoginDlgView::Centre()
{
    RECT workArea;
    RECT window;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    GetWindowRect(&window);
    // Worked example: a work area from 0 to 1024 wide and a 300-wide window give x = 0 + (1024 -
    // 300) / 2 = 362. The same calculation with heights gives y.
    const int x = workArea.left + ((workArea.right - workArea.left) - (window.right - window.left)) / 2;
    const int y = workArea.top + ((workArea.bottom - workArea.top) - (window.bottom - window.top)) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void LoginDlgView::EnableControl(int id, bool enabled)
{
    ::EnableWindow(GetDlgItem(id), enabled);
}

void LoginDlgView::Refresh()
{
    if (!m_hWnd)
        return;
    _refreshing = true;
    SetControlText(m_hWnd, IDC_LOGIN_NAME, _model.nameText);
    SetControlText(m_hWnd, IDC_LOGIN_PASSWORD, _model.passwordText);
    CheckDlgButton(m_hWnd, IDC_LOGIN_AUTOLOGON, _model.rememberBox ? BST_CHECKED : BST_UNCHECKED);
    // OK is disabled along with the inputs, so nothing can be submitted while controlsEnabled is
    // false.
    for (int id : {IDC_LOGIN_NAME, IDC_LOGIN_PASSWORD, IDC_LOGIN_AUTOLOGON, IDOK})
        EnableControl(id, _model.controlsEnabled);
    if (_linkEnabledInTemplate)
        EnableControl(IDC_LOGIN_CREATE_ACCOUNT, _model.linkEnabled);
    _refreshing = false;

    // Error statuses use the same red bold 16 style as ShowErrorLabel; other statuses use grey
    // plain 15.
    if (_model.statusIsError)
        _statusLine.SetFont(L"Arial", 16, RGB(255, 0, 0), CFontStatic::kBold);
    else
        _statusLine.SetFont(L"Arial", 15, RGB(105, 105, 105), 0);
    _statusLine.SetWindowText(AsWide(_model.statusText));
    _createAccountLink.SetFont(L"Arial", 15, RGB(0, 0, 255), CFontStatic::kUnderline | CFontStatic::kCentre);
    // The link's text is reloaded from the string table through _texts on every Refresh.
    _createAccountLink.SetWindowText(AsWide(LoadResourceString(_texts, 306)));
    _statusLine.Invalidate();
    _createAccountLink.Invalidate();
}

void LoginDlgView::OnCommandFromControl(UINT id, UINT code)
{
    switch (id) {
    case IDOK:
        _model.OnOK();
        break;
    case IDCANCEL:
        _model.OnCancel();
        break;
    case IDC_LOGIN_CREATE_ACCOUNT:
        // The link is a static control. It reports clicks as STN_CLICKED only because CFontStatic
        // adds SS_NOTIFY.
        if (code == STN_CLICKED)
            _model.OnCreateAccount();
        break;
    case IDC_LOGIN_NAME:
        // _refreshing drops the change notices raised by Refresh's own SetControlText, so filling
        // the box does not write back into the model.
        if (code == EN_CHANGE && !_refreshing)
            _model.nameText = ControlText(m_hWnd, IDC_LOGIN_NAME);
        break;
    case IDC_LOGIN_PASSWORD:
        if (code == EN_CHANGE && !_refreshing)
            _model.passwordText = ControlText(m_hWnd, IDC_LOGIN_PASSWORD);
        break;
    case IDC_LOGIN_AUTOLOGON:
        if (code == BN_CLICKED && !_refreshing)
            _model.rememberBox = IsDlgButtonChecked(m_hWnd, IDC_LOGIN_AUTOLOGON) == BST_CHECKED;
        break;
    default:
        break;
    }
}

BOOL LoginDlgView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND:
        // Every WM_COMMAND, OK and Cancel included, ends here and answers 0, so CDialog's default
        // command handling is not reached.
        OnCommandFromControl(LOWORD(wParam), HIWORD(wParam));
        break;
    case desktop::WM_LOGIN_STATUS:
        _model.HandleMessage(message, wParam, lParam);
        break;
    case WM_TIMER:
        _model.OnTimer(static_cast<int>(wParam));
        break;
    case WM_SETCURSOR:
        // While loginInProgress is set, the wait cursor replaces the default cursor. Returning
        // TRUE tells the system the cursor has already been set.
        if (!_model.loginInProgress)
            return CDialog::OnWndMsg(message, wParam, lParam, result);
        // IDC_WAIT, in its wide form.
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
        *result = TRUE;
        return TRUE;
    default:
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}
