// The second new-account page's window (template 114, modal, owned by the
// main window) over its controller: the e-mail address and display name
// are written back as they are typed, OK goes to the controller and Cancel
// ends the page.
#pragma once

#include "ui/windows/DialogWindowView.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/windows/CFontStatic.h"

class WindowSystemBinding;

class AccountSetup3DlgView final : public DialogWindowView {
public:
    AccountSetup3DlgView(desktop::AccountSetup3Dlg& model, WindowSystemBinding& windows);

    void Refresh() override;

    BOOL OnInitDialog() override;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    desktop::AccountSetup3Dlg& _model;
    CFontStatic _labelA;
    CFontStatic _labelB;
    CFontStatic _errorLabel;
    // Set while Refresh fills the controls: their change notices are not the user's.
    bool _refreshing = false;
};
