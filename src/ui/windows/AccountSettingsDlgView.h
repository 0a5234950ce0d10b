// The account settings window (template 110, modeless, owned by the main
// window, made once and kept) over its controller: a new password typed
// twice and the directory attributes, written back as they are typed; OK
// goes to the controller, Cancel hides the window.
#pragma once

#include "ui/windows/DialogWindowView.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/windows/CFontStatic.h"

class AccountSettingsDlgView final : public DialogWindowView {
public:
    explicit AccountSettingsDlgView(desktop::AccountSettingsDlg& model);

    void Refresh() override;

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
