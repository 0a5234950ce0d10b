// Invitations between two live users of the fixture's prosody: both sides'
// roster reports, buddies.xml, and the exchanges the manager must not start.
#include <gtest/gtest.h>

#include "LiveSessions.h"
#include "support/LogCapture.h"
#include "xmpp/RosterModel.h"

namespace xmpp_test {
namespace {

using Lines = std::vector<std::string>;

// `inviter` invites `invitee`, who sees the invitation.
void Invite(LiveUser& inviter, LiveUser& invitee)
{
    // Roster lines read "account:state". The inviter's line shows 2 and the invitee's shows 3, the
    // states that RosterModelTest maps from an outgoing and from an incoming pending subscription.
    inviter.manager().InviteAccount(invitee.account.c_str());
    // Both users are polled until the condition holds, and both rosters are printed if it never
    // does.
    ASSERT_TRUE(PollAll({&inviter, &invitee}, [&] {
        return inviter.Roster() == Lines{invitee.account + ":2"} && invitee.Roster() == Lines{inviter.account + ":3"};
    })) << testing::PrintToString(inviter.Roster()) << testing::PrintToString(invitee.Roster());
}

void BecomeBuddies(LiveUser& inviter, LiveUser& invitee)
{
    Invite(inviter, invitee);
    // Accepting turns both lines to state 0, the state mapped from S10nBoth.
    invitee.manager().AcceptInvitation(inviter.account.c_str());
    ASSERT_TRUE(PollAll({&inviter, &invitee}, [&] {
        return inviter.Roster() == Lines{invitee.account + ":0"} && invitee.Roster() == Lines{inviter.account + ":0"};
    })) << testing::PrintToString(inviter.Roster()) << testing::PrintToString(invitee.Roster());
}

// Reads the buddy list that the user's home configuration saved, not the in-memory roster.
BuddyList SavedBuddies(LiveUser& user)
{
    BuddyList list;
    user.session->home.Config().LoadBuddyList(list);
    return list;
}

// After bob logs in again, the invitation is still listed as state 3 on his side and 2 on anna's,
// but bob's callbacks report no second invitation.
TEST(RosterLive, InvitationSurvivesAReloginAndIsReportedOnce)
{
    LiveUser anna;
    LiveUser bob;
    Invite(anna, bob);
    EXPECT_EQ(Lines{anna.account}, bob.callbacks().invitations);
    bob.Relogin();
    // Extra rounds give a late invitation callback time to arrive before the emptiness check.
    PollAllRounds({&anna, &bob}, 50);
    EXPECT_EQ(Lines{anna.account + ":3"}, bob.Roster());
    EXPECT_TRUE(bob.callbacks().invitations.empty()) << "the placeholder exists already";
    EXPECT_EQ(Lines{bob.account + ":2"}, anna.Roster());
}

TEST(RosterLive, AcceptedInvitationMakesBuddiesWithStamps)
{
    LiveUser anna;
    LiveUser bob;
    BecomeBuddies(anna, bob);
    for (LiveUser* user : {&anna, &bob}) {
        // Each user looks up the other's account.
        const RosterEntry* other = user->Find(user == &anna ? bob.account : anna.account);
        ASSERT_NE(nullptr, other);
        // INT64_MAX is what SplitStampedName gives for a name without a usable stamp.
        EXPECT_NE(INT64_MAX, other->stamp) << "stamped name";
        EXPECT_TRUE(other->active);
    }
    // Each saved list holds exactly the other account.
    EXPECT_EQ(std::vector<TpnText>{bob.account}, SavedBuddies(anna).buddies);
    EXPECT_EQ(std::vector<TpnText>{anna.account}, SavedBuddies(bob).buddies);
    // A fresh login reads the same roster back from the server.
    bob.Relogin();
    EXPECT_EQ(Lines{anna.account + ":0"}, bob.Roster());
}

// A decline leaves both rosters empty, and a fresh login of each user shows that the server keeps
// no items either.
TEST(RosterLive, DeclinedInvitationLeavesNoItems)
{
    LiveUser anna;
    LiveUser bob;
    Invite(anna, bob);
    bob.manager().DeclineInvitation(anna.account.c_str());
    ASSERT_TRUE(PollAll({&anna, &bob}, [&] { return anna.Roster().empty() && bob.Roster().empty(); }))
        << testing::PrintToString(anna.Roster()) << testing::PrintToString(bob.Roster());
    anna.Relogin();
    bob.Relogin();
    EXPECT_TRUE(anna.Roster().empty());
    EXPECT_TRUE(bob.Roster().empty());
}

TEST(RosterLive, DeletedBuddyIsDroppedOnBothSidesOnce)
{
    tpn_test::LogCapture log;
    LiveUser anna;
    LiveUser bob;
    BecomeBuddies(anna, bob);
    const std::string bobAddress = bob.account + "@localhost";
    // The second delete follows at once. The log counts below show one real deletion and one
    // refused repeat for the same address.
    anna.manager().DeleteAccountFromRoster(bob.account.c_str());
    anna.manager().DeleteAccountFromRoster(bob.account.c_str());
    EXPECT_EQ(1u, log.Count("Deleted roster item: " + bobAddress));
    EXPECT_EQ(1u, log.Count("Attempt to delete a recently deleted item: " + bobAddress));
    ASSERT_TRUE(PollAll({&anna, &bob}, [&] { return anna.Roster().empty() && bob.Roster().empty(); }))
        << testing::PrintToString(anna.Roster()) << testing::PrintToString(bob.Roster());
    // More rounds let bob's side process the removal; it logs the deletion of anna's item exactly
    // once.
    PollAllRounds({&anna, &bob}, 50);
    EXPECT_EQ(1u, log.Count("Deleted roster item: " + anna.account + "@localhost")) << "bob's side, once";
    EXPECT_TRUE(SavedBuddies(anna).buddies.empty());
    EXPECT_TRUE(SavedBuddies(bob).buddies.empty());
}

// A subscription request from a user who is already a buddy is accepted by the handler (it returns
// true) but starts nothing: no automatic accept, no 'subscribed' presence, no placeholder item, no
// invitation and no new roster report.
TEST(RosterLive, RequestFromABuddyIsNotAnswered)
{
    LiveUser anna;
    LiveUser bob;
    BecomeBuddies(anna, bob);
    PollAllRounds({&anna, &bob}, 20);
    // Capturing starts after the setup, so only what the request causes is counted.
    tpn_test::LogCapture log;
    const size_t reports = anna.callbacks().rosters.size();
    EXPECT_TRUE(anna.manager().handleSubscriptionRequest(gloox::JID(bob.account + "@localhost/Home"), ""));
    PollAllRounds({&anna, &bob}, 20);
    EXPECT_EQ(0u, log.CountContaining("Automaticaly accepting"));
    EXPECT_EQ(0u, log.CountContaining("type='subscribed'"));
    EXPECT_EQ(0u, log.CountContaining(roster::kInvitationPrefix));
    EXPECT_TRUE(anna.callbacks().invitations.empty());
    EXPECT_EQ(reports, anna.callbacks().rosters.size());
}

} // namespace
} // namespace xmpp_test
