// The first new-account page's window (template 113, modal, owned by the
// main window) over its controller: Refresh shows the controller's fields,
// the controls write back what the user types and clicks, and OK,
// WM_NEW_ACCOUNT_STATUS and the timers go to the controller. While it runs
// it is the account set-up window that results and timers are sent to.
#pragma once

#include "ui/windows/DialogWindowView.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/windows/CFontStatic.h"

class WindowSystemBinding;

class AccountSetup1DlgView final : public DialogWindowView {
public:
    AccountSetup1DlgView(desktop::AccountSetup1Dlg& model, WindowSystemBinding& windows);

    void Refresh() override;

    BOOL OnInitDialog() override;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnCommandFromControl(UINT id, UINT code);

    desktop::AccountSetup1Dlg& _model;
    WindowSystemBinding& _windows;
    CFontStatic _errorLabel;
    CFontStatic _hintLabel;
    CFontStatic _previewLabel;
    // Set while Refresh fills the controls: their change notices are not the user's.
    bool _refreshing = false;
};
