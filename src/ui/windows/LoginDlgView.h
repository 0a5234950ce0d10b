// The login dialog's window (template 103, modeless, no parent) over its
// controller: Refresh shows the controller's fields, the controls write
// back what the user types and clicks, and OK, Cancel, the create-account
// link, WM_LOGIN_STATUS and the timers go to the controller.
#pragma once

#include "framework/CDialog.h"
#include "ui/core/LoginDlg.h"
#include "ui/core/StringSource.h"
#include "ui/windows/CFontStatic.h"

class LoginDlgView final : public CDialog, public desktop::DialogView {
public:
    LoginDlgView(desktop::LoginDlg& model, const StringSource& texts);

    void Show() override;
    void Hide() override;
    bool IsVisible() const override;
    // Centred in the desktop's work area (position only).
    void Centre() override;
    void Refresh() override;
    // The login dialog is never modal.
    int RunModal() override { return IDCANCEL; }
    void EndDialog(int) override {}

    BOOL OnInitDialog() override;
    CFontStatic& StatusLine() { return _statusLine; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnCommandFromControl(UINT id, UINT code);
    void EnableControl(int id, bool enabled);

    desktop::LoginDlg& _model;
    const StringSource& _texts;
    CFontStatic _createAccountLink;
    CFontStatic _statusLine;
    // Whether the link was enabled in the template.
    bool _linkEnabledInTemplate = true;
    // Set while Refresh fills the controls: their change notices are not the user's.
    bool _refreshing = false;
};
