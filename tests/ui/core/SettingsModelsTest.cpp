// The models of the first set-up pages, the account settings and the
// computer settings: their checks in order, what they store and send.
#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "ui/core/AccountSession.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/core/AccountSetupDlgs.h"
#include "ui/core/ComputerSettingsDlg.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopText.h"
#include "ui/core/InputValidation.h"
#include "ui/core/LoginDlg.h"

namespace desktop_test {
namespace {

// Fixture that starts a DesktopHarness with no server and runs its pending work. Tests that need
// an account call LogInWithoutServer themselves.
class SettingsModelsTest : public ::testing::Test {
protected:
    SettingsModelsTest()
    {
        h.Start();
        h.RunPending();
    }

    DesktopHarness h{NoServerSettings()};
};

TEST_F(SettingsModelsTest, FirstSetUpPageChecksInOrder)
{
    struct Case {
        const char16_t* name;
        const char16_t* password;
        const char16_t* confirm;
        const char16_t* location;
        int sharing;
        int text;
    };
    // Each row expects the text of the first check that fails, so rows with several faults fix the
    // order of the checks. "annabel" with the four-character password "anna" gets kPasswordLength,
    // so length is checked before whatever check gives 308 for "xannax" under the name "anna".
    // "Anna" is refused for its characters while "anna" passes, so capitals count as bad
    // characters.
    const Case cases[] = {
        {u"an", u"secret1", u"secret1", u"x", 0, text_ids::kScreenNameLength},
        {u"Anna", u"secret1", u"secret1", u"Attic", kShareFolders, text_ids::kScreenNameCharacters},
        {u"anna", u"secret1", u"secret1", u"At tic", kShareFolders, text_ids::kLocationCharacters},
        {u"anna", u"", u"secret1", u"Attic", kShareFolders, 307},
        {u"anna", u"secret1", u"secret2", u"Attic", kShareFolders, 301},
        {u"anna", u"short", u"short", u"Attic", kShareFolders, text_ids::kPasswordLength},
        {u"anna", u"xannax", u"xannax", u"Attic", kShareFolders, 308},
        {u"annabel", u"anna", u"anna", u"Attic", kShareFolders, text_ids::kPasswordLength},
        {u"anna", u"secret1", u"secret1", u"Attic", kShareNothingChosen, 397},
    };
    // Stored first so the final check can tell whether any refused page wrote the sharing choice.
    ASSERT_TRUE(h.Preferences().SetIntValue(u"Files Sharing", 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh page for each case, so errorText and the registering state never carry over from
        // the row before.
        AccountSetup1Dlg page(*h.main);
        page.nameText = c.name;
        page.passwordText = c.password;
        page.confirmText = c.confirm;
        page.locationText = c.location;
        page.sharingChoice = c.sharing;
        page.OnOK();
        EXPECT_EQ(h.Text(c.text), page.errorText);
        EXPECT_FALSE(page.Registering());
    }
    EXPECT_EQ(2, h.Int(u"Files Sharing")) << "nothing stored before the account is in";
}

TEST_F(SettingsModelsTest, ASecondOkWhileRegisteringIsIgnored)
{
    AccountSetup1Dlg page(*h.main);
    page.nameText = u"anna";
    page.passwordText = u"secret1";
    page.confirmText = u"secret1";
    page.locationText = u"Attic";
    page.sharingChoice = kShareFolders;
    page.OnOK();
    ASSERT_TRUE(page.Registering());
    // Whatever the fields hold now, the OK neither checks them nor starts anything.
    page.nameText = u"an";
    page.OnOK();
    EXPECT_TRUE(page.errorText.empty());
    EXPECT_TRUE(page.Registering());
    // A failed registration ends the attempt, and the next OK checks the fields again, now
    // reporting the short name.
    page.OnNewAccountStatus(XMPP_DISCONNECT_REGISTRATION_FAILED);
    EXPECT_FALSE(page.Registering());
    page.OnOK();
    EXPECT_EQ(h.Text(text_ids::kScreenNameLength), page.errorText) << "checked again once the attempt ended";
}

TEST_F(SettingsModelsTest, FirstSetUpPageStartsWithTheStoredOrDefaultLocation)
{
    AccountSetup1Dlg page(*h.main);
    // With the harness's settings the location starts as Home. The preview is built from the
    // trimmed name, so the padded name appears without its spaces.
    page.OnInitDialog();
    EXPECT_EQ(u"Home", page.locationText);
    page.nameText = u" anna ";
    page.OnNameOrLocationChange();
    EXPECT_EQ(FormatText(h.Text(361), {u"anna", u"Home"}), page.previewText);
}

TEST_F(SettingsModelsTest, FailureTexts)
{
    // Some reasons map to different texts for a login and for a new account, so both functions are
    // checked for each reason.
    const std::vector<std::pair<int, std::pair<int, int>>> table = {
        // reason, (login text, new account text)
        {XMPP_DISCONNECT_OTHER, {309, 309}},
        {XMPP_DISCONNECT_SERVER_UNREACHABLE, {378, 378}},
        {XMPP_DISCONNECT_NO_NETWORK, {377, 377}},
        {XMPP_DISCONNECT_AUTHENTICATION_FAILED, {332, 300}},
        {XMPP_DISCONNECT_ACCOUNT_EXISTS, {309, 300}},
        {XMPP_DISCONNECT_REGISTRATION_FAILED, {309, 305}},
        {XMPP_DISCONNECT_REGISTRATION_FORBIDDEN, {309, 302}},
        {XMPP_DISCONNECT_CONNECTION_LOST, {377, 377}},
    };
    for (const auto& [reason, texts] : table) {
        EXPECT_EQ(texts.first, LoginFailureTextId(reason)) << reason;
        EXPECT_EQ(texts.second, NewAccountFailureTextId(reason)) << reason;
    }
    // The raw reason numbers 0 to 8 split into those the backoff retries and those it leaves
    // alone.
    for (int reason : {0, 1, 2, 7})
        EXPECT_TRUE(IsRetriedByBackoff(reason));
    for (int reason : {3, 4, 5, 6, 8})
        EXPECT_FALSE(IsRetriedByBackoff(reason));
}

TEST_F(SettingsModelsTest, FirstSetUpPageTimesOutWithABox)
{
    AccountSetup1Dlg page(*h.main);
    // The script runs when Run shows the page and fires the login timeout. Run then returns
    // kAnswerCancel after exactly one box with text 379 and caption 304.
    h.views.modalScripts[DesktopDialog::AccountSetup1] = [](DialogModel& model) {
        dynamic_cast<AccountSetup1Dlg&>(model).OnTimer(TIMER_LOGIN_TIMEOUT);
    };
    EXPECT_EQ(kAnswerCancel, page.Run());
    ASSERT_EQ(1u, h.boxes.shown.size());
    EXPECT_EQ(h.Text(379), h.boxes.shown[0].text);
    EXPECT_EQ(h.Text(304), h.boxes.shown[0].caption);
}

TEST_F(SettingsModelsTest, AttributesPage)
{
    h.LogInWithoutServer();
    AccountSetup3Dlg page(*h.main);
    page.OnOK();
    // With both fields empty, OnOK sends nothing.
    EXPECT_EQ(0, h.buddyList.attributeStores) << "both empty: OK does nothing";
    page.emailText = u"not-an-address";
    page.OnOK();
    EXPECT_EQ(h.Text(text_ids::kEmailForm), page.errorText);
    page.emailText = u"";
    // The email is cleared first so the display-name limit is the only fault: 65 characters are
    // refused with 352, and 64 pass below.
    page.displayNameText = std::u16string(65, u'a');
    page.OnOK();
    EXPECT_EQ(h.Text(352), page.errorText);
    page.displayNameText = std::u16string(64, u'a');
    // The padding is trimmed before the address is stored.
    page.emailText = u" anna@example.org ";
    page.OnOK();
    ASSERT_EQ(1, h.buddyList.attributeStores);
    EXPECT_EQ("anna@example.org", h.buddyList.own->email);
}

TEST_F(SettingsModelsTest, AccountSettings)
{
    h.LogInWithoutServer();
    h.buddyList.own = AccountAttributes{"anna@example.org", "Anna"};
    // The event opens the dialog filled from buddyList.own. stores is the baseline, because none
    // of the refused rows below may send an update.
    h.main->OnAppEvent(APP_EVENT_ACCOUNT_SETTINGS, 0);
    AccountSettingsDlg& dialog = *h.main->Session()->AccountSettings();
    EXPECT_EQ(u"Anna", dialog.displayNameText);
    EXPECT_EQ(u"anna@example.org", dialog.emailText);
    const int stores = h.buddyList.attributeStores;

    struct Case {
        const char16_t* password;
        const char16_t* confirm;
        size_t displayNameLength;
        int text;
    };
    // A new password with an empty confirmation counts as a mismatch and gets the same text, 301.
    // The last row leaves both passwords empty, so only the 65-character display name is at fault.
    for (const Case& c : {Case{u"secret2", u"", 4, 301}, Case{u"secret2", u"secret3", 4, 301},
                          Case{u"short", u"short", 4, text_ids::kPasswordLength},
                          Case{u"annasecret", u"annasecret", 4, 308}, Case{u"", u"", 65, 352}}) {
        SCOPED_TRACE(c.text);
        dialog.newPasswordText = c.password;
        dialog.confirmText = c.confirm;
        dialog.displayNameText = std::u16string(c.displayNameLength, u'b');
        dialog.OnOK();
        EXPECT_EQ(h.Text(c.text), dialog.errorText);
        EXPECT_EQ(stores, h.buddyList.attributeStores) << "nothing sent";
    }
    // Both password fields empty: only the attributes change.
    dialog.newPasswordText.clear();
    dialog.confirmText.clear();
    dialog.displayNameText = u"Anna B.";
    // Valid attributes and no new password give one store, and the dialog hides.
    dialog.OnOK();
    EXPECT_EQ(stores + 1, h.buddyList.attributeStores);
    EXPECT_EQ("Anna B.", h.buddyList.own->fullName);
    EXPECT_FALSE(h.views.views.at(DesktopDialog::AccountSettings)->visible);
    // Both attribute fields empty: no update.
    dialog.displayNameText.clear();
    dialog.emailText.clear();
    // With both attribute fields empty, OnOK sends nothing, so the count stays one above the
    // baseline.
    dialog.OnOK();
    EXPECT_EQ(stores + 1, h.buddyList.attributeStores);
}

TEST_F(SettingsModelsTest, ComputerSettingsLocation)
{
    h.LogInWithoutServer();
    h.SetString(u"Peer Location", "Office");
    h.main->OnAppEvent(APP_EVENT_COMPUTER_SETTINGS, 0);
    ComputerSettingsDlg& dialog = *h.main->Session()->ComputerSettings();
    RecordingView& view = *h.views.views.at(DesktopDialog::ComputerSettings);
    // The dialog opens with the stored location and the offer-updates box checked. The -1 checked
    // below is the value "Hide Optional Updates" has before this dialog stores anything.
    EXPECT_EQ(u"Office", dialog.locationText);
    EXPECT_EQ(FormatText(h.Text(361), {u"anna", u"Office"}), dialog.previewText);
    EXPECT_TRUE(dialog.offerUpdatesChecked);

    // Empty: nothing at all.
    dialog.locationText = u"   ";
    dialog.offerUpdatesChecked = false;
    // A location of only spaces makes OnOK return without storing the unchecked box and without
    // closing.
    dialog.OnOK();
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(-1, h.Int(u"Hide Optional Updates"));
    // Refused by the validator.
    dialog.locationText = u"a:b";
    dialog.OnOK();
    ASSERT_EQ(1u, h.boxes.shown.size());
    EXPECT_EQ(h.Text(text_ids::kLocationCharacters), h.boxes.shown[0].text);
    EXPECT_EQ(h.Text(389), h.boxes.shown[0].caption);
    // Office to Home, Cancel: Office comes back, the check boxes still apply.
    dialog.locationText = u"Home";
    dialog.autoStartChecked = true;
    h.boxes.answers = {kAnswerCancel};
    // Changing the location asks first. Cancel restores the stored location and keeps the dialog
    // open, yet the check boxes are still stored: the unchecked offer-updates box gives 1 for
    // "Hide Optional Updates", auto-start is enabled, and no restart happens.
    dialog.OnOK();
    EXPECT_EQ(u"Office", dialog.locationText);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ("Office", h.String(u"Peer Location"));
    EXPECT_EQ(1, h.Int(u"Hide Optional Updates"));
    EXPECT_TRUE(h.home.Config().IsAutoStartEnabled());
    EXPECT_TRUE(h.peer.restarts.empty());
    // With OK: stored, and the peer restarts with its data deleted.
    dialog.locationText = u"Home";
    // No scripted answer is left, so the box is taken as OK. The location is stored, the dialog
    // closes, and one restart is asked for with true, the kind that deletes the peer's data.
    dialog.OnOK();
    EXPECT_EQ(h.Text(315), h.boxes.shown.back().text);
    EXPECT_EQ("Home", h.String(u"Peer Location"));
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(std::vector<bool>{true}, h.peer.restarts);
}

TEST_F(SettingsModelsTest, AFirstLocationIsStoredWithoutAsking)
{
    h.LogInWithoutServer();
    h.SetString(u"Peer Location", "");
    h.main->OnAppEvent(APP_EVENT_COMPUTER_SETTINGS, 0);
    ComputerSettingsDlg& dialog = *h.main->Session()->ComputerSettings();
    dialog.locationText = u"Cellar";
    // With no stored location, the new one is stored without a box or a restart. The offer-updates
    // box is still checked, so 0 is stored.
    dialog.OnOK();
    EXPECT_TRUE(h.boxes.shown.empty());
    EXPECT_EQ("Cellar", h.String(u"Peer Location"));
    EXPECT_TRUE(h.peer.restarts.empty());
    EXPECT_EQ(0, h.Int(u"Hide Optional Updates"));
}

} // namespace
} // namespace desktop_test
