// The computer settings window (template 106, modeless, owned by the main
// window, made once and kept) over its controller: every showing reloads
// the settings, the location's preview follows each keystroke, and OK and
// Cancel go to the controller.
#pragma once

#include "ui/windows/DialogWindowView.h"
#include "ui/core/ComputerSettingsDlg.h"
#include "ui/windows/CFontStatic.h"

class ComputerSettingsDlgView final : public DialogWindowView {
public:
    explicit ComputerSettingsDlgView(desktop::ComputerSettingsDlg& model);

    void Refresh() override;

    BOOL OnInitDialog() override;
    CFontStatic& Preview() { return _previewLabel; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnCommandFromControl(UINT id, UINT code);

    desktop::ComputerSettingsDlg& _model;
    CFontStatic _previewLabel;
    // Set while Refresh fills the controls: their change notices are not the user's.
    bool _refreshing = false;
};
