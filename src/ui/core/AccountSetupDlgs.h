// The two modal pages that create a new account: the first asks for the
// name, the password twice, the location and what to share, registers the
// account and logs it in; the second asks for the optional e-mail address
// and display name. The views bind the public fields.
//
// Thread rule: window thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/core/DialogController.h"

namespace desktop {

class MainWindow;
struct DesktopContext;

// The sharing choice buttons of the first page.
enum SharingChoice : int {
    kShareNothingChosen = 0,
    kShareITunesLibrary = 1071,
    kShareWinampLibrary = 1072,
    kShareFolders = 1073,
};

class AccountSetup1Dlg : public DialogController {
public:
    static constexpr uint32_t kRegistrationTimeoutMs = 60000;

    explicit AccountSetup1Dlg(MainWindow& mainWindow);

    // Initialises the fields and runs the page; kAnswerOk once the new
    // account has logged in.
    int Run();
    void OnInitDialog();
    void OnNameOrLocationChange();
    // Ignored while a registration runs.
    void OnOK();
    // XMPP_STATUS_LOGGED_IN, else a disconnect reason.
    void OnNewAccountStatus(int status);
    void OnTimer(int id);
    bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    bool Registering() const { return _registering; }

    std::u16string nameText;
    std::u16string passwordText;
    std::u16string confirmText;
    std::u16string locationText;
    int sharingChoice = kShareNothingChosen;
    std::u16string errorText;
    std::u16string previewText;

private:
    void ShowError(const std::u16string& text);
    void ShowError(int textId);
    // The sharing preferences of the choice, stored once the account is in.
    void StoreSharingChoice();

    MainWindow& _mainWindow;
    DesktopContext& _context;
    std::string _accountName;
    std::u16string _accountNameW;
    std::string _password;
    std::u16string _passwordW;
    std::u16string _location;
    int _choice = kShareNothingChosen;
    bool _registering = false;
};

// The text a failed registration shows.
int NewAccountFailureTextId(int reason);

class AccountSetup3Dlg : public DialogController {
public:
    explicit AccountSetup3Dlg(MainWindow& mainWindow);

    int Run();
    void OnOK();

    std::u16string emailText;
    std::u16string displayNameText;
    std::u16string errorText;

private:
    MainWindow& _mainWindow;
    DesktopContext& _context;
};

// Longest display name an account may have.
constexpr size_t kDisplayNameLimit = 64;

} // namespace desktop
