/*
 * Turns each DesktopDialog into its view over the given model. The two account-setup views are
 * only constructed. The account settings and computer settings views get their windows created at
 * once, owned by the main window. The login view gets a parentless window whose handle is bound in
 * the window binding. Any other dialog gets UnbuiltDialogView.
 */
#include "ui/windows/DialogViewBinding.h"

#include "ResourceIds.h"
#include "foundation/TpnLog.h"
#include "ui/windows/AccountSettingsDlgView.h"
#include "ui/windows/AccountSetup1DlgView.h"
#include "ui/windows/AccountSetup3DlgView.h"
#include "ui/windows/ComputerSettingsDlgView.h"
#include "ui/windows/LoginDlgView.h"
#include "ui/windows/WindowSystemBinding.h"

namespace {

// Serves dialogs without a window. Show and RunModal log a warning with the dialog's number,
// RunModal answers kAnswerCancel, IsVisible is always false, and the other calls do nothing.
class UnbuiltDialogView final : public desktop::DialogView {
public:
    explicit UnbuiltDialogView(int dialog) : _dialog(dialog) {}
    void Show() override { Log("Show"); }
    void Hide() override {}
    bool IsVisible() const override { return false; }
    void Centre() override {}
    void Refresh() override {}
    int RunModal() override
    {
        Log("RunModal");
        return desktop::kAnswerCancel;
    }
    void EndDialog(int) override {}

private:
    void Log(const char* call) const { TPN_LOG(TPN_WARNING, "Dialog %d: %s not built", _dialog, call); }
    const int _dialog;
};

} // namespace

std::unique_ptr<desktop::DialogView> DialogViewBinding::CreateView(desktop::DesktopDialog dialog,
                                                                   desktop::DialogModel& model)
{
    // The model is still being made: each view keeps it and reads it later.
    CWnd* const mainWindow = CWnd::FromHandlePermanent(_windows.Handle(desktop::DesktopWindow::Main));
    // Each static_cast assumes the caller passes the model type that matches dialog.
    switch (dialog) {
    case desktop::DesktopDialog::AccountSetup1:
        return std::make_unique<AccountSetup1DlgView>(static_cast<desktop::AccountSetup1Dlg&>(model), _windows);
    case desktop::DesktopDialog::AccountSetup3:
        return std::make_unique<AccountSetup3DlgView>(static_cast<desktop::AccountSetup3Dlg&>(model), _windows);
    case desktop::DesktopDialog::AccountSettings: {
        auto view = std::make_unique<AccountSettingsDlgView>(static_cast<desktop::AccountSettingsDlg&>(model));
        view->Create(IDD_ACCOUNT_SETTINGS, mainWindow);
        return view;
    }
    case desktop::DesktopDialog::ComputerSettings: {
        auto view = std::make_unique<ComputerSettingsDlgView>(static_cast<desktop::ComputerSettingsDlg&>(model));
        view->Create(IDD_COMPUTER_SETTINGS, mainWindow);
        return view;
    }
    default:
        break;
    }
    // Login is built after the switch; any dialog the switch did not list, other than Login, gets
    // the unbuilt view.
    if (dialog != desktop::DesktopDialog::Login)
        return std::make_unique<UnbuiltDialogView>(static_cast<int>(dialog));
    auto view = std::make_unique<LoginDlgView>(static_cast<desktop::LoginDlg&>(model), _texts);
    // Only a window that was actually created is bound as DesktopWindow::Login, so a failed Create
    // leaves that slot unbound.
    if (view->Create(IDD_LOGIN))
        _windows.Bind(desktop::DesktopWindow::Login, view->m_hWnd);
    return view;
}
