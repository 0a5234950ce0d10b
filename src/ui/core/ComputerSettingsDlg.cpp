/*
 * Drives the computer settings dialog. Show loads the stored location, the update offer and the
 * auto-start state into the fields the view binds. OnLocationChange refreshes the preview as the
 * location is edited, and OnOK validates and stores the settings. Changing an already stored
 * location asks first and then restarts the peer with its data reset.
 */
#include "ui/core/ComputerSettingsDlg.h"

#include "foundation/TpnLog.h"
#include "ui/core/DesktopContext.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/core/MainWindow.h"

namespace desktop {

ComputerSettingsDlg::ComputerSettingsDlg(MainWindow& mainWindow)
    : DialogController(mainWindow.Context().views, DesktopDialog::ComputerSettings), _mainWindow(mainWindow),
      _context(mainWindow.Context())
{
}

void ComputerSettingsDlg::Show(const std::u16string& accountName)
{
    _accountName = accountName;
    View().Centre();
    OnShowWindow();
    View().Show();
}

void ComputerSettingsDlg::OnShowWindow()
{
    const std::string location = ReadUtf8Preference(_context.Preferences(), u"Peer Location");
    if (!location.empty()) {
        locationText = ToUtf16(location);
        OnLocationChange();
    }
    // The box is checked when "Hide Optional Updates" is 0, which is also the default.
    offerUpdatesChecked = ReadIntPreference(_context.Preferences(), u"Hide Optional Updates", 0) == 0;
    // The start value is kept so that OnOK writes the setting only when the user changed it.
    _autoStart = _context.config.IsAutoStartEnabled();
    autoStartChecked = _autoStart;
    View().Refresh();
}

void ComputerSettingsDlg::OnLocationChange()
{
    std::u16string location = locationText;
    TrimText(location);
    // Preview text 361 takes the account name, then the trimmed location.
    previewText = FormatText(LoadResourceString(_context.texts, 361), {_accountName, location});
    View().Refresh();
}

void ComputerSettingsDlg::OnOK()
{
    std::u16string location = locationText;
    TrimText(location);
    // An empty location does nothing and leaves the dialog open.
    if (location.empty())
        return;
    std::u16string message;
    if (!ValidateLocation(_context.texts, location, message)) {
        (void)_context.boxes.Show(message, LoadResourceString(_context.texts, 389), kBoxIconError);
        return;
    }
    const std::string stored = ReadUtf8Preference(_context.Preferences(), u"Peer Location");
    const std::string wanted = ToUtf8(location);
    // A first location is stored directly; only a stored location that differs asks for
    // confirmation.
    if (!stored.empty() && stored != wanted) {
        if (_context.boxes.Show(LoadResourceString(_context.texts, 315), u"Vizirivo Zivav", kBoxOkCancel) ==
            kAnswerOk) {
            View().Hide();
            (void)_context.config.SetPeerLocation(TpnUtf8String(wanted));
            // true resets the peer's data as it restarts.
            _mainWindow.StartRestartPeerThread(true);
        } else {
            // On cancel, the field and the preview go back to the stored location and the dialog
            // stays open, but the settings below are still applied.
            locationText = ToUtf16(stored);
            OnLocationChange();
        }
    } else {
        View().Hide();
        (void)_context.config.SetPeerLocation(TpnUtf8String(wanted));
    }
    if (autoStartChecked != _autoStart) {
        // When the auto-start change fails, the update preference below is not written either.
        if (!_context.config.SetAutoStart(autoStartChecked)) {
            TPN_LOG(TPN_ERROR, "Failed updating the auto-start registry entry");
            return;
        }
        _autoStart = autoStartChecked;
    }
    (void)_context.Preferences().SetIntValue(u"Hide Optional Updates", offerUpdatesChecked ? 0 : 1);
}

void ComputerSettingsDlg::OnCancel()
{
    View().Hide();
}

} // namespace desktop
