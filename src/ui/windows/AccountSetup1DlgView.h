// The first new-account page's window (template 113, modal, owned by the
// main window) over its controller: Refresh shows the controller's fields,
// the controls write back what the user types and clicks, and OK,
// WM_NEW_ACCOUNT_STATUS and the timers go to the controller. While it runs
// it is the account set-up window that results and timers are sent to.
#pragma once

#include "framework/CDialog.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/windows/CFontStatic.h"

class WindowSystemBinding;

class AccountSetup1DlgView final : public CDialog, public desktop::DialogView {
public:
    AccountSetup1DlgView(desktop::AccountSetup1Dlg& model, WindowSystemBinding& windows);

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
    void OnCommandFromControl(UINT id, UINT code);

    desktop::AccountSetup1Dlg& _model;
    WindowSystemBinding& _windows;
    CFontStatic _errorLabel;
    CFontStatic _hintLabel;
    CFontStatic _previewLabel;
    // Set while Refresh fills the controls: their change notices are not the user's.
    bool _refreshing = false;
};
