// The login dialog's controller against the real XMPP worker with no server
// behind it: one login at a time, whoever clicks, and statuses of logins
// given up on.
#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "support/LogCapture.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/LoginDlg.h"

namespace desktop_test {
namespace {

using tpn_test::LogCapture;

class LoginDlgTest : public ::testing::Test {
protected:
    // "anna" with a stored password and automatic logins on: the dialog
    // shows, with the automatic click of timer 2 pending.
    LoginDlg& ShowWithClickPending()
    {
        h.SetString(u"Account Name", "anna");
        EXPECT_TRUE(h.Preferences().SetEncryptedString(TpnUtf8String("secret1")));
        EXPECT_TRUE(h.Preferences().SetIntValue(u"Account Autologon", 1));
        h.Start();
        LoginDlg& login = h.main->Login();
        login.Show(nullptr, false);
        EXPECT_TRUE(h.windows.Timer(DesktopWindow::Login, TIMER_LOGIN_CLICK).has_value());
        return login;
    }

    size_t LoginsSent() const { return log.Count("Login with account anna"); }

    LogCapture log;
    DesktopHarness h{NoServerSettings()};
};

TEST_F(LoginDlgTest, TheUsersClickWithTheAutomaticClickPendingSendsOneLogin)
{
    LoginDlg& login = ShowWithClickPending();
    login.OnOK();
    EXPECT_FALSE(h.windows.Timer(DesktopWindow::Login, TIMER_LOGIN_CLICK).has_value())
        << "a manual OK kills the automatic click";
    EXPECT_TRUE(login.loginInProgress);
    // The click had been posted already, or a second OK comes in.
    login.OnTimer(TIMER_LOGIN_CLICK);
    login.OnOK();
    ASSERT_TRUE(h.RunUntil([&] { return !login.loginInProgress; }));
    EXPECT_EQ(1u, LoginsSent());
    EXPECT_EQ(2u, log.Count("A login is running: OK ignored"));
}

TEST_F(LoginDlgTest, OkAgainAfterAFailedLoginSendsTheNextOne)
{
    LoginDlg& login = ShowWithClickPending();
    login.OnOK();
    ASSERT_TRUE(h.RunUntil([&] { return !login.loginInProgress; }));
    EXPECT_TRUE(login.statusIsError) << "the failure is shown";
    login.Show(nullptr, false);
    login.OnOK();
    ASSERT_TRUE(h.RunUntil([&] { return !login.loginInProgress; }));
    EXPECT_EQ(2u, LoginsSent());
}

TEST_F(LoginDlgTest, AStatusAfterTheTimeOutGaveUpIsIgnored)
{
    LoginDlg& login = ShowWithClickPending();
    login.OnOK();
    // No answer within the time-out: the manual login is given up on and
    // the dialog shown again with string 379.
    login.OnTimer(TIMER_LOGIN_TIMEOUT);
    EXPECT_EQ(h.Text(379), login.statusText);
    const bool shownBefore = h.LoginView().visible;
    login.OnLoginStatus(XMPP_STATUS_LOGGED_IN);
    EXPECT_FALSE(h.LoggedIn()) << "a late status logs nobody in";
    EXPECT_EQ(shownBefore, h.LoginView().visible.load());
    EXPECT_EQ(h.Text(379), login.statusText);
    EXPECT_EQ(1u, log.Count("Login status 256 without a login running: ignored"));
    // Drain the first login's real status, which is ignored the same way.
    h.RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(h.LoggedIn());
}

TEST_F(LoginDlgTest, AStatusAfterCancelIsIgnored)
{
    LoginDlg& login = ShowWithClickPending();
    login.OnOK();
    login.OnCancel();
    login.OnLoginStatus(XMPP_STATUS_LOGGED_IN);
    EXPECT_FALSE(h.LoggedIn());
    EXPECT_FALSE(h.LoginView().visible);
}

} // namespace
} // namespace desktop_test
