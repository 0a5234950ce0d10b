// The account settings window (template 110, modeless, owned by the main
// window, made once and kept) over its controller: a new password typed
// twice and the directory attributes, written back as they are typed; OK
// goes to the controller, Cancel hides the window.
#pragma once

#include "framework/CDialog.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/windows/CFontStatic.h"

class AccountSettingsDlgView final : public CDialog, public desktop::DialogView {
public:
    explicit AccountSettingsDlgView(desktop::AccountSettingsDlg& model);

    void Show() override;
    void Hide() override { ShowWindow(SW_HIDE); }
    bool IsVisible() const override { return IsWindowVisible() != FALSE; }
    void Centre() override
    {
        if (m_hWnd)
            CenterWindow();
    }
    void Refresh() override;
    // A modeless window: never run modally.
    int RunModal() override { return IDCANCEL; }
    void EndDialog(int result) override { CDialog::EndDialog(result); }

    BOOL OnInitDialog() override;

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    desktop::AccountSettingsDlg& _model;
    CFontStatic _labelA;
    CFontStatic _labelB;
    CFontStatic _errorLabel;
    // Set while Refresh fills the controls: their change notices are not the user's.
    bool _refreshing = false;
};
