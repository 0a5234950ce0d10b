// The worker thread end to end on the fixture's prosody: the window side
// logs in and invites a buddy by name through XmppSession.
#include <gtest/gtest.h>

#include "LiveSessions.h"
#include "RecordingTarget.h"
#include "xmpp/XmppSession.h"

namespace xmpp_test {
namespace {

// A real manager on a freshly registered account: logging in posts one status message, an unknown
// name posts buddy-not-found, and inviting bob's existing account posts a roster update while bob
// sees a received invitation (state 3).
TEST(XmppSessionLive, LoginThenInvitationOfAnExistingAccount)
{
    LiveUser bob;
    const std::string anna = FreshAccountName();
    RegisterAccount(anna, "pw");
    XmppTestHome home;
    const SteadyTickClock clock;
    RecordingTarget status(RecordingTarget::None);
    RecordingTarget roster(RecordingTarget::Roster);
    {
        XmppSession session([&](AccountManagerCallbacks* callbacks) {
            return std::unique_ptr<AccountManager>(CreateAccountManager(home.Config(), callbacks, clock));
        });
        session.SetConnectionStatusCallback(&status, 1028);
        session.SetRosterUpdateCallback(&roster, 1030);
        session.SetBuddyNotFoundCallback(&status, 1038);
        session.Login(anna.c_str(), "pw");
        ASSERT_TRUE(WaitUntil([&] { return !status.Posts().empty(); }));
        // The first status post carries XMPP_STATUS_LOGGED_IN as wParam.
        EXPECT_EQ(1028u, status.Posts()[0].messageId);
        EXPECT_EQ(static_cast<uintptr_t>(XMPP_STATUS_LOGGED_IN), status.Posts()[0].wParam);

        session.InviteAccountIfExists("nobody-here");
        ASSERT_TRUE(WaitUntil([&] { return status.Posts().size() == 2; }));
        EXPECT_EQ(1038u, status.Posts()[1].messageId);

        // Only new roster posts count, because logging in may have posted some already.
        const size_t rosterPosts = roster.Posts().size();
        session.InviteAccountIfExists(bob.account.c_str());
        ASSERT_TRUE(WaitUntil([&] { return roster.Posts().size() > rosterPosts; }));
        ASSERT_TRUE(PollAll({&bob}, [&] { return bob.Roster() == std::vector<std::string>{anna + ":3"}; }));
    }
    EXPECT_EQ(2u, status.Posts().size()) << "the user's own disconnection is not reported";
}

} // namespace
} // namespace xmpp_test
