// The support request's window (template 107) over the program's one
// support request: it shows the fields the request opens with and, at
// Send, hands over a snapshot of its controls. Send and Cancel hide a
// modeless instance and end a modal one; nothing of a mail on its way
// depends on the window afterwards.
#pragma once

#include <functional>

#include "framework/CDialog.h"
#include "framework/CString.h"
#include "framework/Controls.h"
#include "ui/mail/SupportRequest.h"

struct SupportEnvironment;

class SupportRequestDlgView final : public CDialog {
public:
    using SendCall = std::function<bool(const SupportRequestSnapshot&)>;

    SupportRequestDlgView(SupportRequest& request, SupportEnvironment& environment);

    // Where Send hands the snapshot: the request's check and sending thread.
    SendCall send;

    // The boxes and the text back to their start, the focus to the address;
    // the addresses and the subject keep what the user typed.
    void ResetFields();
    // The controls as they are now.
    SupportRequestSnapshot Snapshot();

    BOOL OnInitDialog() override;
    // Enter neither sends nor closes.
    void OnOK() override {}

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void ShowFields(const SupportRequestSnapshot& fields);
    void OnSend();

    SupportRequest& _request;
    SupportEnvironment& _environment;
    CString _userAddress;
    CString _recipient;
    CString _subject;
    CString _text;
    int _attachLogs = BST_CHECKED;
    int _attachDatabases = BST_UNCHECKED;
    CRichEditCtrl _textControl;
};
