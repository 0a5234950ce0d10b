// The second new-account page's window (template 114, modal, owned by the
// main window) over its controller: the e-mail address and display name
// are written back as they are typed, OK goes to the controller and Cancel
// ends the page.
#pragma once

#include "framework/CDialog.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/windows/CFontStatic.h"

class WindowSystemBinding;

class AccountSetup3DlgView final : public CDialog, public desktop::DialogView {
public:
    AccountSetup3DlgView(desktop::AccountSetup3Dlg& model, WindowSystemBinding& windows);

    void Show() override { ShowWindow(SW_SHOW); }
    void Hide() override { ShowWindow(SW_HIDE); }
    bool IsVisible() const override { return IsWindowVisible() != FALSE; }
    // The page centres itself once it exists.
    void Centre() override;
    void Refresh() override;
    int RunModal() override { return static_cast<int>(DoModal()); }
    void EndDialog(int result) override { CDialog::EndDialog(result); }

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
