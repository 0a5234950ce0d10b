#include "ui/windows/SupportRequestDlgView.h"

#include <climits>

#include "ResourceIds.h"
#include "ui/mail/SupportInformation.h"

SupportRequestDlgView::SupportRequestDlgView(SupportRequest& request, SupportEnvironment& environment)
    : CDialog(IDD_SUPPORT_REQUEST), send([&request](const SupportRequestSnapshot& fields) {
          return request.OnSend(fields);
      }),
      _request(request), _environment(environment)
{
}

void SupportRequestDlgView::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_SUPPORT_USER_ADDRESS, _userAddress);
    DDX_Text(dx, IDC_SUPPORT_RECIPIENT, _recipient);
    DDX_Text(dx, IDC_SUPPORT_SUBJECT, _subject);
    DDX_Control(dx, IDC_SUPPORT_TEXT, _textControl);
    DDX_Text(dx, IDC_SUPPORT_TEXT, _text);
    DDX_Check(dx, IDC_SUPPORT_ATTACH_LOGS, _attachLogs);
    DDX_Check(dx, IDC_SUPPORT_ATTACH_DATABASES, _attachDatabases);
}

BOOL SupportRequestDlgView::OnInitDialog()
{
    // Gathers the technical information on the first opening of the
    // program's life; that runs the network test and script, so it waits.
    const SupportRequestSnapshot fields = _request.Initialize(_environment);
    CDialog::OnInitDialog();
    // The information and the user's text together outgrow the control's
    // default limit of 32767 characters.
    _textControl.LimitText(INT_MAX);
    ShowFields(fields);
    CenterWindow();
    // The focus is set here: the default focus would go to the first control.
    return FALSE;
}

void SupportRequestDlgView::ShowFields(const SupportRequestSnapshot& fields)
{
    _userAddress = CString(fields.userAddress);
    _recipient = CString(fields.recipient);
    _subject = CString(fields.subject);
    _text = CString(fields.text);
    _attachLogs = fields.attachLogs ? BST_CHECKED : BST_UNCHECKED;
    _attachDatabases = fields.attachDatabases ? BST_CHECKED : BST_UNCHECKED;
    UpdateData(FALSE);
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(IDC_SUPPORT_USER_ADDRESS)), TRUE);
}

void SupportRequestDlgView::ResetFields()
{
    SupportRequestSnapshot fields = Snapshot();
    _request.ResetFields(fields);
    ShowFields(fields);
}

SupportRequestSnapshot SupportRequestDlgView::Snapshot()
{
    UpdateData(TRUE);
    SupportRequestSnapshot fields;
    fields.userAddress = _userAddress.Str();
    fields.recipient = _recipient.Str();
    fields.subject = _subject.Str();
    fields.text = _text.Str();
    fields.attachLogs = _attachLogs == BST_CHECKED;
    fields.attachDatabases = _attachDatabases == BST_CHECKED;
    return fields;
}

void SupportRequestDlgView::OnSend()
{
    send(Snapshot());
}

BOOL SupportRequestDlgView::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_SUPPORT_SEND && HIWORD(wParam) == BN_CLICKED) {
        OnSend();
    } else if (message == WM_COMMAND && LOWORD(wParam) == IDC_SUPPORT_TEXT && HIWORD(wParam) == EN_SETFOCUS) {
        // The caret at the start, nothing selected: the user writes above
        // the technical information.
        _textControl.SetSel(0, 0);
    } else {
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}
