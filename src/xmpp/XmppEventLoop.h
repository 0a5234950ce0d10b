// The XMPP worker thread's loop: it owns the account manager, turns each
// request of the queue into one manager call, polls the manager every
// 100 ms (also while requests keep coming), and reports the manager's
// results by posting them to the targets the window side chose.
//
// Thread rule: everything here runs on the worker thread, except that the
// window side may end the posting to targets (StopPosting) at any time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/MessageTarget.h"
#include "platform/ThreadMessageQueue.h"
#include "xmpp/AccountManager.h"

// A target and the window message it receives; set when both are.
struct XmppCallbackTarget {
    MessageTarget* window = nullptr;
    uint32_t messageId = 0;
    bool IsSet() const { return window && messageId; }
};

// What the window side and the worker share; it lives until both let go.
struct XmppWorkerShared {
    ThreadMessageQueue queue;
    // Held while posting to a target, so that no post is under way once
    // the window side has stopped them.
    std::mutex postMutex;
    bool postingStopped = false;

    void StopPosting()
    {
        std::lock_guard<std::mutex> lock(postMutex);
        postingStopped = true;
    }
};

using AccountManagerFactory = std::function<std::unique_ptr<AccountManager>(AccountManagerCallbacks*)>;

class XmppEventLoop : public AccountManagerCallbacks {
public:
    static constexpr std::chrono::milliseconds kPollPeriod{100};

    XmppEventLoop(XmppWorkerShared& shared, const AccountManagerFactory& createManager);
    ~XmppEventLoop() override;

    // Until WM_XMPP_EXIT or the queue closes; then closes the queue and
    // frees the payloads left in it.
    void Run();

    void OnLoggedIn(const XmppLocalAddress* address) override;
    void OnDisconnected(int reason) override;
    void OnRosterUpdate(const RosterReport& roster) override;
    void OnInvitationReceived(const char* account) override;
    void OnPasswordChange(bool success) override;
    void OnDeleteAccount(bool success) override;
    void OnRetrieveAccountAttributes(AccountAttributes* attributes, const char* account) override;
    void OnStoreAccountAttributes(bool success) override;
    void OnFindAccountsComplete(bool success, const std::vector<AccountMatch>& matches) override;
    void OnMessageReceived(XmppMessage* message) override;

private:
    enum Target { ConnectionStatus, RosterUpdate, PasswordChange, AttributeUpdate, BuddyNotFound, MessageReceived,
                  TargetCount };

    void handle(const ThreadMessage& message);
    void setTarget(Target target, const ThreadMessage& message, const char* logText);
    // Posts to the target when it is set; true when the receiver got it.
    bool invoke(Target target, uintptr_t wParam, intptr_t lParam);

    XmppWorkerShared& _shared;
    XmppCallbackTarget _targets[TargetCount];
    // Set when the loop ends: what the manager reports while it goes is not posted.
    bool _exited = false;
    std::unique_ptr<AccountManager> _manager;
};
