// The worker thread between the window side and an account manager: the
// requests, the results posted to the targets, and who frees what. A fake
// manager records the calls it gets; recording targets take the payloads
// over as a window would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingTarget.h"
#include "support/LogCapture.h"
#include "xmpp/XmppSession.h"
#include "xmpp/XmppThreadMessages.h"

namespace {

using Calls = std::vector<std::string>;
using xmpp_test::RecordingTarget;
using namespace std::chrono_literals;

// Checks the condition every millisecond for up to 10 s. Returning false makes the caller's ASSERT
// fail instead of hanging.
bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Records its calls; runs the test's actions on the worker thread inside Poll.
class FakeManager : public AccountManager {
public:
    // The fixture owns this. The FakeManager, which the session creates and destroys on its
    // worker, only refers to it, so the test can still read the calls and the destroyed flag after
    // the manager is gone.
    struct Shared {
        std::mutex mutex;
        Calls calls;
        std::vector<std::function<void(AccountManagerCallbacks&)>> actions;
        std::atomic<int> polls{0};
        // While this is set, the worker stays inside Poll, as it would with a manager that does
        // not return.
        std::atomic<bool> blockPoll{false};
        std::atomic<bool> destroyed{false};

        Calls Taken()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return calls;
        }
        // Queued actions run at the next Poll on the worker thread, with the session's callbacks.
        void RunInPoll(std::function<void(AccountManagerCallbacks&)> action)
        {
            std::lock_guard<std::mutex> lock(mutex);
            actions.push_back(std::move(action));
        }
    };

    FakeManager(Shared& shared, AccountManagerCallbacks* callbacks) : _shared(shared), _callbacks(*callbacks) {}
    ~FakeManager() override { _shared.destroyed = true; }

    void LoginWithConfiguredAccount() override { record("LoginWithConfiguredAccount"); }
    void Login(const char* a, const char* p) override { record("Login " + std::string(a) + " " + p); }
    void LoginWithNewAccount(const char* a, const char* p, const AccountAttributes* attributes) override
    {
        record("LoginWithNewAccount " + std::string(a) + " " + p + (attributes ? " with" : ""));
    }
    bool Poll() override
    {
        // The poll is counted before it blocks, so a test waiting for polls > 0 knows the worker
        // has entered Poll.
        ++_shared.polls;
        while (_shared.blockPoll)
            std::this_thread::sleep_for(1ms);
        std::vector<std::function<void(AccountManagerCallbacks&)>> actions;
        {
            std::lock_guard<std::mutex> lock(_shared.mutex);
            // The actions are taken under the lock and run without it, so an action can record
            // calls or queue more actions, which take the same mutex, without deadlock.
            actions.swap(_shared.actions);
        }
        for (auto& action : actions)
            action(_callbacks);
        return true;
    }
    void Disconnect() override { record("Disconnect"); }
    void DeleteAccount() override { record("DeleteAccount"); }
    void ChangePassword(const char* p) override { record("ChangePassword " + std::string(p)); }
    void RetrieveAccountAttributes(const char* a) override { record("RetrieveAccountAttributes " + std::string(a)); }
    void StoreAccountAttributes(const AccountAttributes& at) override
    {
        record("StoreAccountAttributes " + at.email + " " + at.fullName);
    }
    void InviteAccount(const char* a) override { record("InviteAccount " + std::string(a)); }
    void UnsupportedAccountRequest(const char* a) override { record("UnsupportedAccountRequest " + std::string(a)); }
    void DeleteAccountFromRoster(const char* a) override { record("DeleteAccountFromRoster " + std::string(a)); }
    void AcceptInvitation(const char* a) override { record("AcceptInvitation " + std::string(a)); }
    void DeclineInvitation(const char* a) override { record("DeclineInvitation " + std::string(a)); }
    void InviteAccountIfExists(const char* a) override { record("InviteAccountIfExists " + std::string(a)); }
    void SendMessage(const XmppMessage& m) override
    {
        record("SendMessage " + m.account + " " + m.body + " " + m.subject + " " + m.resource);
    }
    void FindAccountsByEmail(const char* e) override { record("FindAccountsByEmail " + std::string(e)); }
    void FindAccounts(const AccountSearchQuery& q) override { record("FindAccounts " + q.nick); }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(_shared.mutex);
        _shared.calls.push_back(call);
    }

    Shared& _shared;
    AccountManagerCallbacks& _callbacks;
};

// The destructor's wait for the worker, in the tests that are not about its
// bound: it returns as soon as the worker ends, so only a loaded machine ever
// waits long, and a worker left behind would outlive the fixture's manager.
constexpr auto kPatientExitWait = 60s;

class XmppSessionTest : public testing::Test {
protected:
    // exitWait bounds how long the session's destructor waits for its worker;
    // XmppSessionShortExitTest passes 500 ms.
    explicit XmppSessionTest(std::chrono::milliseconds exitWait = kPatientExitWait)
        : session(std::make_unique<XmppSession>(
              [this](AccountManagerCallbacks* callbacks) {
                  // The session calls this factory with its own callbacks, and the fake shares the
                  // fixture's Shared.
                  return std::make_unique<FakeManager>(manager, callbacks);
              },
              exitWait))
    {
    }

    // Runs `action` on the worker and waits until it ran.
    void OnWorker(std::function<void(AccountManagerCallbacks&)> action)
    {
        std::atomic<bool> ran{false};
        // Tests read the targets right after this returns, so the callbacks' posts must be
        // finished before the action ends.
        manager.RunInPoll([&, action](AccountManagerCallbacks& callbacks) {
            action(callbacks);
            ran = true;
        });
        ASSERT_TRUE(WaitFor([&] { return ran.load(); }));
    }

    void SetAllTargets()
    {
        // The status target takes connection, password and buddy-not-found posts, each told apart
        // by its message id.
        session->SetConnectionStatusCallback(&status, 1028);
        session->SetRosterUpdateCallback(&roster, 1030);
        session->SetPasswordChangeCallback(&status, 1034);
        session->SetAttributeUpdateCallback(&attributes, 1035);
        session->SetBuddyNotFoundCallback(&status, 1038);
        session->SetMessageReceivedCallback(&messages, 1039);
    }

    // Members are destroyed in reverse order, so the session and its worker go first, before the
    // targets, the Shared state and the log capture it uses.
    tpn_test::LogCapture log;
    FakeManager::Shared manager;
    RecordingTarget status{RecordingTarget::None};
    RecordingTarget roster{RecordingTarget::Roster};
    RecordingTarget attributes{RecordingTarget::Attributes};
    RecordingTarget messages{RecordingTarget::Message};
    std::unique_ptr<XmppSession> session;
};

// Each request reaches the manager once and in order. The log texts are compared verbatim.
TEST_F(XmppSessionTest, EachRequestBecomesOneManagerCall)
{
    session->Login("anna", "pw");
    session->LoginWithNewAccount("bob", "pw2");
    session->InviteAccountIfExists("carla");
    session->AcceptInvitation("dora");
    session->DeclineInvitation("emil");
    session->DeleteAccountFromRoster("fritz");
    session->ChangePassword("new");
    session->StoreAccountAttributes(AccountAttributes{"a@mail", "Anna"});
    session->SendMessage(XmppMessage{"bob", "hi", "subject", "Home"});
    session->Disconnect();
    const Calls expected{"Login anna pw",
                         "LoginWithNewAccount bob pw2",
                         "InviteAccountIfExists carla",
                         "AcceptInvitation dora",
                         "DeclineInvitation emil",
                         "DeleteAccountFromRoster fritz",
                         "ChangePassword new",
                         "StoreAccountAttributes a@mail Anna",
                         "SendMessage bob hi subject Home",
                         "Disconnect"};
    ASSERT_TRUE(WaitFor([&] { return manager.Taken().size() == expected.size(); }));
    EXPECT_EQ(expected, manager.Taken());
    EXPECT_TRUE(log.Has("Login with account anna"));
    EXPECT_TRUE(log.Has("Descline invitation from account emil"));
    EXPECT_TRUE(log.Has("If (and only it) it exists then invite account carla"));
}

// Null or empty arguments are dropped with an assertion log line and no manager call. Disconnect,
// which takes no arguments, is queued last, so the queue is FIFO (as ThreadMessageQueue shows) and
// once it arrives every earlier request has been handled.
TEST_F(XmppSessionTest, MissingArgumentsPostNothing)
{
    session->Login("anna", nullptr);
    session->LoginWithNewAccount(nullptr, "pw");
    session->InviteAccountIfExists("");
    session->AcceptInvitation(nullptr);
    session->ChangePassword(nullptr);
    session->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !manager.Taken().empty(); }));
    EXPECT_EQ(Calls{"Disconnect"}, manager.Taken());
    // Login and LoginWithNewAccount check the same condition, an empty id fails the non-empty
    // check, and a null id for AcceptInvitation fails the plain check.
    EXPECT_EQ(2u, log.Count(tpn_test::LogCapture::Assertion("userId && password")));
    EXPECT_EQ(1u, log.Count(tpn_test::LogCapture::Assertion("userId && *userId")));
    EXPECT_EQ(1u, log.Count(tpn_test::LogCapture::Assertion("userId")));
    EXPECT_EQ(1u, log.Count(tpn_test::LogCapture::Assertion("newPassword")));
}

// Login posts 1028 with wParam 256. Disconnect reasons 0 to 8 yield only 0 to 7, so reason 8 posts
// nothing. Password changes post 1034 with 1 or 0. An invitation is posted to none of these
// targets.
TEST_F(XmppSessionTest, ResultsArePostedToTheirTargets)
{
    SetAllTargets();
    OnWorker([](AccountManagerCallbacks& callbacks) {
        callbacks.OnLoggedIn(nullptr);
        for (int reason = 0; reason <= 8; ++reason)
            callbacks.OnDisconnected(reason);
        callbacks.OnPasswordChange(true);
        callbacks.OnPasswordChange(false);
        callbacks.OnRosterUpdate(RosterReport{{"anna", 0, true, 1}, {"bob", 2, false, INT64_MAX}});
        callbacks.OnRetrieveAccountAttributes(new AccountAttributes{"b@mail", "Bob"}, "bob");
        callbacks.OnMessageReceived(new XmppMessage{"carla", "hello", "", ""});
        callbacks.OnInvitationReceived("dora");
    });
    std::vector<std::string> statusPosts;
    for (const RecordingTarget::Post& post : status.Posts())
        statusPosts.push_back(std::to_string(post.messageId) + ":" + std::to_string(post.wParam));
    EXPECT_EQ((std::vector<std::string>{"1028:256", "1028:0", "1028:1", "1028:2", "1028:3", "1028:4", "1028:5",
                                        "1028:6", "1028:7", "1034:1", "1034:0"}),
              statusPosts);
    ASSERT_EQ(1u, roster.Posts().size());
    EXPECT_EQ(1030u, roster.Posts()[0].messageId);
    // The roster target reports the size of the RosterReport it took over.
    EXPECT_EQ("2 lines", roster.Posts()[0].detail);
    ASSERT_EQ(1u, attributes.Posts().size());
    EXPECT_EQ("bob b@mail Bob", attributes.Posts()[0].detail);
    ASSERT_EQ(1u, messages.Posts().size());
    EXPECT_EQ("carla hello", messages.Posts()[0].detail);
    // The logged arguments are the target's id, the message id, wParam and lParam.
    EXPECT_TRUE(log.Has("Invoking callback with PostMessage(77, 1028, 256, 0)"));
}

TEST_F(XmppSessionTest, UnpostedPayloadsAreFreed)
{
    // No targets: LeakSanitizer finds what stays allocated.
    OnWorker([](AccountManagerCallbacks& callbacks) {
        callbacks.OnRosterUpdate(RosterReport{{"anna", 0, true, 1}});
        callbacks.OnRetrieveAccountAttributes(new AccountAttributes{"b@mail", "Bob"}, "bob");
        callbacks.OnRetrieveAccountAttributes(new AccountAttributes{"own@mail", ""}, nullptr);
        callbacks.OnMessageReceived(new XmppMessage{"carla", "hello", "", ""});
    });
    // Of the four calls without a target, three log this line; the attributes call with a null
    // account does not.
    EXPECT_EQ(3u, log.Count("Callback not set and therefore ignored")) << "without an account nothing is tried";

    // Refusing targets return false and take nothing over, so the session has to free these
    // payloads itself.
    RecordingTarget refusing(RecordingTarget::None, true);
    session->SetRosterUpdateCallback(&refusing, 1030);
    session->SetAttributeUpdateCallback(&refusing, 1035);
    session->SetMessageReceivedCallback(&refusing, 1039);
    OnWorker([](AccountManagerCallbacks& callbacks) {
        callbacks.OnRosterUpdate(RosterReport{{"anna", 0, true, 1}});
        callbacks.OnRetrieveAccountAttributes(new AccountAttributes{"b@mail", "Bob"}, "bob");
        callbacks.OnMessageReceived(new XmppMessage{"carla", "hello", "", ""});
    });
    // Ending the session here makes its worker finish before the test ends.
    session.reset();
}

TEST_F(XmppSessionTest, OneMatchInvitesItThroughTheWorkersQueue)
{
    SetAllTargets();
    OnWorker([](AccountManagerCallbacks& callbacks) {
        // Exactly one match makes the session queue InviteAccount on its own worker queue; nothing
        // goes to the status target.
        callbacks.OnFindAccountsComplete(true, {AccountMatch{"Bob", "b@mail", "Bob"}});
    });
    // The invite arrives as a later manager call through the queue, so it has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return !manager.Taken().empty(); }));
    EXPECT_EQ(Calls{"InviteAccount Bob"}, manager.Taken());
    EXPECT_TRUE(log.Has("Invite account Bob"));
    EXPECT_TRUE(status.Posts().empty());

    OnWorker([](AccountManagerCallbacks& callbacks) {
        // No match, two matches or a failed search each post buddy-not-found with both parameters
        // zero. Two matches also trip an assertion, and no further invite is made.
        callbacks.OnFindAccountsComplete(true, {});
        callbacks.OnFindAccountsComplete(true, {AccountMatch{"a", "", ""}, AccountMatch{"b", "", ""}});
        callbacks.OnFindAccountsComplete(false, {});
    });
    ASSERT_EQ(3u, status.Posts().size());
    for (const RecordingTarget::Post& post : status.Posts()) {
        EXPECT_EQ(1038u, post.messageId);
        EXPECT_EQ(0u, post.wParam);
        EXPECT_EQ(0, post.lParam);
    }
    EXPECT_EQ(1u, log.Count(tpn_test::LogCapture::Assertion("matchingAccounts.size() < 2")));
    EXPECT_EQ(Calls{"InviteAccount Bob"}, manager.Taken());
}

TEST_F(XmppSessionTest, PollsEveryTickAlsoUnderAStreamOfRequests)
{
    // A request every millisecond: the worker never waits a whole tick for
    // one, and must still poll.
    const int wanted = manager.polls + 3;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The deadline turns a worker that never polls into a failed expectation instead of a hang.
    while (manager.polls < wanted && std::chrono::steady_clock::now() < deadline) {
        session->AcceptInvitation("x");
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(manager.polls, wanted);
}

// The destructor waits for the worker, which destroys the manager before it ends: no timeout is
// logged and no poll happens afterwards.
TEST_F(XmppSessionTest, ExitStopsTheLoopWithNoPollAfter)
{
    session->Login("anna", "pw");
    ASSERT_TRUE(WaitFor([&] { return manager.polls > 0; }));
    session.reset();
    EXPECT_TRUE(manager.destroyed);
    EXPECT_EQ(0u, log.CountContaining("did not end within"));
    const int polls = manager.polls;
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(polls, manager.polls);
    EXPECT_TRUE(log.Has("Xmpp Event Loop exiting"));
}

// A session that waits for its worker no longer than half a second.
class XmppSessionShortExitTest : public XmppSessionTest {
protected:
    XmppSessionShortExitTest() : XmppSessionTest(500ms) {}
};

// With the manager blocked in Poll, the destructor gives up after 500 ms and logs that. Once
// unblocked, the worker still hands both queued requests to the manager and destroys it, but it
// posts nothing to the targets.
TEST_F(XmppSessionShortExitTest, DestructorKeepsItsBoundWhileTheManagerBlocks)
{
    SetAllTargets();
    // From here the worker stays inside Poll.
    manager.blockPoll = true;
    ASSERT_TRUE(WaitFor([&] { return manager.polls > 0; }));
    // Queued behind the blocked poll: handled once it returns, before the exit.
    session->Login("anna", "pw");
    session->StoreAccountAttributes(AccountAttributes{"a", "b"});
    // The wait loop in Poll comes before the swap, so this action runs in the blocked poll once it
    // resumes, after the session is gone.
    manager.RunInPoll([](AccountManagerCallbacks& callbacks) { callbacks.OnLoggedIn(nullptr); });
    session.reset();
    EXPECT_FALSE(manager.destroyed) << "the destructor returned while the worker was still blocked";
    EXPECT_EQ(1u, log.CountContaining("did not end within 500 ms"));
    manager.blockPoll = false;
    ASSERT_TRUE(WaitFor([&] { return manager.destroyed.load(); }));
    EXPECT_TRUE(status.Posts().empty()) << "nothing posted once the session is gone";
    EXPECT_EQ((Calls{"Login anna pw", "StoreAccountAttributes a b"}), manager.Taken());
}

// Get on an empty queue returns Timeout at its deadline, and messages come out in posting order.
// Close hands back what was not read; after it, Post returns false and Get returns Closed.
TEST(ThreadMessageQueue, ClosedQueueRefusesPostsAndHandsBackWhatWasLeft)
{
    ThreadMessageQueue queue;
    ThreadMessage got{};
    EXPECT_EQ(ThreadMessageQueue::GetResult::Timeout, queue.Get(std::chrono::steady_clock::now() + 5ms, got));
    ASSERT_TRUE(queue.Post({1, 2, 3}));
    ASSERT_TRUE(queue.Post({4, 5, 6}));
    ASSERT_EQ(ThreadMessageQueue::GetResult::Message, queue.Get(std::chrono::steady_clock::now(), got));
    EXPECT_EQ(1u, got.id);
    const std::vector<ThreadMessage> left = queue.Close();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(4u, left[0].id);
    EXPECT_FALSE(queue.Post({7, 0, 0}));
    EXPECT_EQ(ThreadMessageQueue::GetResult::Closed, queue.Get(std::chrono::steady_clock::now() + 1s, got));
}

// Get waits for a Post from another thread; the 10 s deadline only bounds a failing run.
TEST(ThreadMessageQueue, WaitingGetWakesForAPostFromAnotherThread)
{
    ThreadMessageQueue queue;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(queue.Post({9, 0, 0}));
    });
    ThreadMessage got{};
    EXPECT_EQ(ThreadMessageQueue::GetResult::Message, queue.Get(std::chrono::steady_clock::now() + 10s, got));
    EXPECT_EQ(9u, got.id);
    poster.join();
}

} // namespace
