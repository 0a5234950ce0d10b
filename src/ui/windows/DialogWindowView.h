// What every dialog's view does alike: showing, hiding and centring its
// window, and running and ending it modally. The views add Refresh.
#pragma once

#include "framework/CDialog.h"
#include "ui/core/DesktopPorts.h"

class DialogWindowView : public CDialog, public desktop::DialogView {
public:
    explicit DialogWindowView(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    void Show() override
    {
        ShowWindow(SW_SHOW);
        SetForegroundWindow(m_hWnd);
    }
    void Hide() override { ShowWindow(SW_HIDE); }
    bool IsVisible() const override { return IsWindowVisible() != FALSE; }
    // A modal page centres itself once its window exists.
    void Centre() override
    {
        if (m_hWnd)
            CenterWindow();
    }
    int RunModal() override { return static_cast<int>(DoModal()); }
    void EndDialog(int result) override { CDialog::EndDialog(result); }
};
