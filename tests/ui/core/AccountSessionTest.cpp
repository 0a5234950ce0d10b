// The account session: attributes, the password change and its box, the
// lock that the box must not hold, and the settings dialogs made once.
#include <thread>

#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "ui/core/AccountSession.h"
#include "ui/core/AccountSettingsDlg.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/LoginDlg.h"

namespace desktop_test {
namespace {

class AccountSessionTest : public ::testing::Test {
protected:
    AccountSessionTest()
    {
        h.Start();
        h.RunPending();
        h.LogInWithoutServer();
    }
    AccountSession& session() { return *h.main->Session(); }

    DesktopHarness h{NoServerSettings()};
};

TEST_F(AccountSessionTest, AttributesAreSentOnlyWhenOneIsGiven)
{
    session().StoreAccountAttributes(u"", u"");
    EXPECT_EQ(0, h.buddyList.attributeStores);
    session().StoreAccountAttributes(u"", u"Anna");
    EXPECT_EQ(1, h.buddyList.attributeStores);
    EXPECT_EQ("", h.buddyList.own->email);
    EXPECT_EQ("Anna", h.buddyList.own->fullName);
}

TEST_F(AccountSessionTest, AFailedPasswordChangeKeepsTheStoredPassword)
{
    ASSERT_TRUE(h.main->HandleMessage(WM_PASSWORD_CHANGE_RESULT, 0, 0));
    ASSERT_EQ(1u, h.boxes.shown.size());
    EXPECT_EQ(h.Text(355), h.boxes.shown[0].text);
    EXPECT_EQ(static_cast<uint32_t>(kBoxIconError), h.boxes.shown[0].style);
    EXPECT_EQ("secret1", h.StoredPassword());
    EXPECT_EQ("secret1", session().Password());
}

TEST_F(AccountSessionTest, TheBoxHoldsNoLock)
{
    // While the box is open another thread takes the session's lock, and a
    // logout chosen from the box's loop (the tray menu) returns.
    bool ranInside = false;
    h.boxes.whileOpen = [&] {
        std::thread subscription([&] { session().WithBuddyList([](BuddyListPort& list) { list.Hide(); }); });
        subscription.join();
        h.main->OnAppEvent(APP_EVENT_LOGOUT, 0);
        ranInside = true;
    };
    ASSERT_TRUE(h.main->HandleMessage(WM_PASSWORD_CHANGE_RESULT, 1, 0));
    EXPECT_TRUE(ranInside);
    EXPECT_FALSE(session().IsLoggedIn());
}

TEST_F(AccountSessionTest, LogoutHidesTheWindowsClearsTheListAndTheCredentials)
{
    h.main->OnAppEvent(APP_EVENT_COMPUTER_SETTINGS, 0);
    ASSERT_TRUE(h.views.views.at(DesktopDialog::ComputerSettings)->visible);
    session().Logout();
    EXPECT_FALSE(h.views.views.at(DesktopDialog::ComputerSettings)->visible);
    EXPECT_GE(h.buddyList.clears, 1);
    EXPECT_EQ(u"", session().AccountNameW());
    EXPECT_EQ("", session().Password());
}

} // namespace
} // namespace desktop_test
