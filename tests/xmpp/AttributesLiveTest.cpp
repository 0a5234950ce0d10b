// vCards, directory searches and chat messages between live users of the
// fixture's prosody.
#include <gtest/gtest.h>

#include "LiveSessions.h"
#include "support/LogCapture.h"

namespace xmpp_test {
namespace {

using Attributes = std::pair<std::string, AccountAttributes>;

// The attributes reported for `account`, once one report came.
AccountAttributes Fetch(LiveUser& user, const char* account)
{
    user.callbacks().attributes.clear();
    user.manager().RetrieveAccountAttributes(account);
    EXPECT_TRUE(user.session->PollUntil([&] { return !user.callbacks().attributes.empty(); }));
    PollAllRounds({&user}, 10);
    EXPECT_EQ(1u, user.callbacks().attributes.size());
    if (user.callbacks().attributes.empty())
        return {};
    EXPECT_EQ(account ? account : user.account, user.callbacks().attributes[0].first);
    return user.callbacks().attributes[0].second;
}

void Store(LiveUser& user, const AccountAttributes& attributes)
{
    user.callbacks().Clear();
    user.manager().StoreAccountAttributes(attributes);
    ASSERT_TRUE(user.session->PollUntil([&] { return user.callbacks().Has("StoreAccountAttributes 1"); }));
}

TEST(AttributesLive, RoundTripThroughTheServer)
{
    LiveUser anna;
    LiveUser bob;
    // Never stored: the server has no vCard at all.
    const AccountAttributes none = Fetch(anna, bob.account.c_str());
    EXPECT_EQ("", none.email);
    EXPECT_EQ("", none.fullName);

    Store(bob, AccountAttributes{"bob@mail.example", "B\xc3\xb6" "b Builder"});
    AccountAttributes read = Fetch(anna, bob.account.c_str());
    EXPECT_EQ("bob@mail.example", read.email);
    EXPECT_EQ("B\xc3\xb6" "b Builder", read.fullName);
    read = Fetch(bob, nullptr);
    EXPECT_EQ("bob@mail.example", read.email) << "the own vCard, under the own name";

    Store(bob, AccountAttributes{"", ""});
    read = Fetch(anna, bob.account.c_str());
    EXPECT_EQ("", read.email);
    EXPECT_EQ("", read.fullName);
}

TEST(AttributesLive, LoginFetchesTheOwnAndTheRosterVCards)
{
    LiveUser anna;
    LiveUser bob;
    Store(bob, AccountAttributes{"bob@mail.example", "Bob"});
    bob.manager().InviteAccount(anna.account.c_str());
    ASSERT_TRUE(PollAll({&anna, &bob}, [&] { return !anna.callbacks().invitations.empty(); }));
    anna.Relogin();
    ASSERT_TRUE(anna.session->PollUntil([&] { return anna.callbacks().attributes.size() == 2; }));
    EXPECT_EQ(anna.account, anna.callbacks().attributes[0].first);
    EXPECT_EQ(bob.account, anna.callbacks().attributes[1].first) << "the inviter's, without the placeholder prefix";
    EXPECT_EQ("bob@mail.example", anna.callbacks().attributes[1].second.email);
}

TEST(AttributesLive, OtherFetchErrorIsAFailedStore)
{
    tpn_test::LogCapture log;
    LiveUser anna;
    anna.callbacks().Clear();
    anna.manager().handleVCardResult(gloox::VCardHandler::FetchVCard, gloox::JID("x@localhost"),
                                     gloox::StanzaErrorServiceUnavailable);
    EXPECT_EQ(std::vector<std::string>{"StoreAccountAttributes 0"}, anna.callbacks().Events());
    EXPECT_TRUE(log.Has("Failed to store VCard: Context: 0, jid: x@localhost, error: " +
                        std::to_string(gloox::StanzaErrorServiceUnavailable)));
}

TEST(AttributesLive, NewAccountWithoutEmailStaysConnected)
{
    ManagerUnderTest session;
    session.manager->LoginWithNewAccount(FreshAccountName().c_str(), "pw", nullptr);
    ASSERT_TRUE(session.PollUntilEnded());
    session.manager->StoreAccountAttributes(AccountAttributes{"", "Nobody"});
    ASSERT_TRUE(session.PollUntil([&] { return session.callbacks.Has("StoreAccountAttributes 1"); }));
    session.PollRounds(20);
    EXPECT_EQ((std::vector<std::string>{"LoggedIn", "StoreAccountAttributes 1"}), session.callbacks.Events());
}

// The results of a search, as "account email first" lines.
std::vector<std::string> Search(LiveUser& user, const std::function<void()>& ask, bool* success = nullptr)
{
    user.callbacks().finds.clear();
    ask();
    EXPECT_TRUE(user.session->PollUntil([&] { return !user.callbacks().finds.empty(); }));
    std::vector<std::string> lines;
    if (user.callbacks().finds.empty())
        return lines;
    if (success)
        *success = user.callbacks().finds[0].success;
    for (const AccountMatch& match : user.callbacks().finds[0].matches)
        lines.push_back(match.account + " " + match.email + " " + match.firstName);
    return lines;
}

TEST(SearchLive, ByEmailAndEmptyQuery)
{
    LiveUser anna;
    LiveUser carla;
    const std::string email = carla.account + "@mail.example";
    Store(carla, AccountAttributes{email, "Carla"});
    bool success = false;
    EXPECT_EQ(std::vector<std::string>{carla.account + " " + email + " Carla"},
              Search(anna, [&] { anna.manager().FindAccountsByEmail(email.c_str()); }, &success));
    EXPECT_TRUE(success);

    tpn_test::LogCapture log;
    EXPECT_TRUE(Search(anna, [&] { anna.manager().FindAccounts(AccountSearchQuery{}); }, &success).empty());
    EXPECT_FALSE(success);
    EXPECT_TRUE(log.Has("Search Error. Dir: search.localhost"));
}

TEST(SearchLive, InvitationByNameCountsOnlyTheExactName)
{
    // Names of their own on a host of their own: the directory there
    // matches substrings.
    const std::string stem = FreshAccountName();
    LiveUser bob("sub.localhost", stem + "bob");
    LiveUser bobby("sub.localhost", stem + "bobby");
    LiveUser asker("sub.localhost");
    std::string upper = stem + "BOB";
    bool success = false;
    EXPECT_EQ(std::vector<std::string>{stem + "bob  "},
              Search(asker, [&] { asker.manager().InviteAccountIfExists(upper.c_str()); }, &success));
    EXPECT_TRUE(success);
    EXPECT_TRUE(Search(asker, [&] { asker.manager().InviteAccountIfExists((stem + "obb").c_str()); }).empty());
    EXPECT_EQ(2u, Search(asker, [&] {
                      asker.manager().FindAccounts(AccountSearchQuery{stem + "bob", "", ""});
                  }).size())
        << "a plain search keeps what the directory finds";
}

TEST(MessagesLive, MessageArrivesWithItsParts)
{
    LiveUser anna;
    LiveUser bob;
    anna.manager().SendMessage(XmppMessage{bob.account, "hello", "greeting", "Home"});
    ASSERT_TRUE(PollAll({&anna, &bob}, [&] { return !bob.callbacks().messages.empty(); }));
    const XmppMessage& got = bob.callbacks().messages[0];
    EXPECT_EQ(anna.account, got.account);
    EXPECT_EQ("hello", got.body);
    EXPECT_EQ("greeting", got.subject);
    EXPECT_EQ("Home", got.resource);

    // New sessions replace the current one on both sides; LeakSanitizer
    // checks that the replaced ones go.
    LiveUser carla;
    carla.manager().SendMessage(XmppMessage{bob.account, "from carla", "", ""});
    anna.manager().SendMessage(XmppMessage{bob.account, "again", "", "Home"});
    ASSERT_TRUE(PollAll({&anna, &bob, &carla}, [&] { return bob.callbacks().messages.size() == 3; }));
    bob.manager().SendMessage(XmppMessage{anna.account, "back", "", "Home"});
    ASSERT_TRUE(PollAll({&anna, &bob}, [&] { return anna.callbacks().messages.size() == 1; }));
    EXPECT_EQ("back", anna.callbacks().messages[0].body);
}

} // namespace
} // namespace xmpp_test
