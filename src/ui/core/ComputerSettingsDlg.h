// The computer settings dialog's controller: this computer's location
// name, starting with the user's session, and the offer of optional
// updates. A changed location restarts the peer with its data deleted.
// The view binds the public fields.
//
// Thread rule: window thread only.
#pragma once

#include <string>

#include "ui/core/DialogController.h"

namespace desktop {

class MainWindow;
struct DesktopContext;

class ComputerSettingsDlg : public DialogController {
public:
    explicit ComputerSettingsDlg(MainWindow& mainWindow);

    // Reloads the settings, centres and shows; accountName is the logged-in one.
    void Show(const std::u16string& accountName);
    void OnShowWindow();
    void OnLocationChange();
    void OnOK();
    void OnCancel();

    std::u16string locationText;
    std::u16string previewText;
    bool autoStartChecked = false;
    bool offerUpdatesChecked = false;

private:
    MainWindow& _mainWindow;
    DesktopContext& _context;
    std::u16string _accountName;
    bool _autoStart = false;
};

} // namespace desktop
