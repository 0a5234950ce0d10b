/*
 * Validates the account settings dialog's fields on OK, then hands a new password and the e-mail
 * address and display name to the account session. SetAccountAttributes fills the fields for a
 * showing, and Refuse shows a rejection in the error text. Every check works on trimmed copies, so
 * the bound fields keep what was typed. The first failed check ends OnOK with the dialog still
 * shown.
 */
#include "ui/core/AccountSettingsDlg.h"

#include "ui/core/AccountSession.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"

namespace desktop {

AccountSettingsDlg::AccountSettingsDlg(AccountSession& session, DesktopContext& context)
    : DialogController(context.views, DesktopDialog::AccountSettings), _session(session), _context(context)
{
}

void AccountSettingsDlg::SetAccountAttributes(const AccountAttributes* attributes)
{
    // A previous refusal's text is cleared on each showing.
    errorText.clear();
    // A null attributes pointer empties both fields, so a showing without known attributes does
    // not keep the values of a previous showing.
    displayNameText = attributes ? ToUtf16(attributes->fullName) : std::u16string();
    emailText = attributes ? ToUtf16(attributes->email) : std::u16string();
    View().Refresh();
}

void AccountSettingsDlg::Refuse(const std::u16string& text)
{
    errorText = text;
    View().Refresh();
}

void AccountSettingsDlg::OnOK()
{
    std::u16string password = newPasswordText;
    std::u16string confirm = confirmText;
    std::u16string displayName = displayNameText;
    std::u16string email = emailText;
    TrimText(password);
    TrimText(confirm);
    TrimText(displayName);
    TrimText(email);
    std::u16string message;
    // The password changes only when either password field holds more than blanks; with both
    // empty, its checks are skipped and no change is sent.
    const bool changePassword = !password.empty() || !confirm.empty();
    if (changePassword) {
        if (password.empty() || confirm.empty() || password != confirm) {
            Refuse(LoadResourceString(_context.texts, 301));
            return;
        }
        if (!ValidatePassword(_context.texts, password, message)) {
            Refuse(message);
            return;
        }
        const std::u16string name = _session.AccountNameW();
        // Containment is refused both ways: with the account name u"ann", both u"ann12345" and
        // u"an" are refused.
        if (password.find(name) != std::u16string::npos || name.find(password) != std::u16string::npos) {
            Refuse(LoadResourceString(_context.texts, 308));
            return;
        }
    }
    // The limit counts UTF-16 code units, not characters.
    if (displayName.size() > kDisplayNameLimit) {
        Refuse(LoadResourceString(_context.texts, 352));
        return;
    }
    if (!email.empty() && !ValidateEmailAddress(_context.texts, email, message)) {
        Refuse(message);
        return;
    }
    // Attributes are sent only when at least one of them is non-empty; with both fields empty,
    // nothing is sent.
    if (!email.empty() || !displayName.empty())
        _session.StoreAccountAttributes(email, displayName);
    if (changePassword)
        _session.ChangePassword(password);
    // Reached only when every check has passed. The dialog is hidden rather than destroyed, so the
    // session can show it again.
    View().Hide();
}

} // namespace desktop
