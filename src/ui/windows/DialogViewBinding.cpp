#include "ui/windows/DialogViewBinding.h"

#include "ResourceIds.h"
#include "foundation/TpnLog.h"
#include "ui/windows/LoginDlgView.h"
#include "ui/windows/WindowSystemBinding.h"

namespace {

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
    if (dialog != desktop::DesktopDialog::Login)
        return std::make_unique<UnbuiltDialogView>(static_cast<int>(dialog));
    // The model is still being made: the view keeps it and reads it later.
    auto view = std::make_unique<LoginDlgView>(static_cast<desktop::LoginDlg&>(model), _texts);
    if (view->Create(IDD_LOGIN))
        _windows.Bind(desktop::DesktopWindow::Login, view->m_hWnd);
    return view;
}
