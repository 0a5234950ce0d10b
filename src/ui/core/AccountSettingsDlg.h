// The account settings dialog's controller: a new password (typed twice)
// and the account's e-mail address and display name, sent through the
// account session. The view binds the public fields.
//
// Thread rule: window thread only.
#pragma once

#include <string>

#include "ui/core/DialogController.h"

namespace desktop {

class AccountSession;
struct DesktopContext;

class AccountSettingsDlg : public DialogController {
public:
    AccountSettingsDlg(AccountSession& session, DesktopContext& context);

    // The fields for a showing: the account's attributes, or empty ones.
    void SetAccountAttributes(const AccountAttributes* attributes);
    void OnOK();

    std::u16string displayNameText;
    std::u16string emailText;
    std::u16string newPasswordText;
    std::u16string confirmText;
    std::u16string errorText;

private:
    void Refuse(const std::u16string& text);

    AccountSession& _session;
    DesktopContext& _context;
};

} // namespace desktop
