// The window side's handle on the XMPP worker thread. Each call copies its
// arguments to the heap and posts them as one request to the worker, which
// owns the account manager; results come back as window messages posted to
// the targets set here. Nothing here waits for the worker, except the
// destructor, which waits a bounded time for it to end.
//
// Thread rule: one thread (the window thread) makes every call.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "platform/MessageTarget.h"
#include "xmpp/AccountManager.h"
#include "xmpp/XmppEventLoop.h"

class XmppSession {
public:
    static constexpr std::chrono::milliseconds kDefaultExitWait{5000};

    // Starts the worker; it makes its manager with `createManager` (the
    // program's manager when empty).
    explicit XmppSession(AccountManagerFactory createManager = AccountManagerFactory(),
                         std::chrono::milliseconds exitWait = kDefaultExitWait);
    // Asks the worker to stop and waits for it up to `exitWait`; a worker
    // still busy then is left to end by itself, posting nothing more.
    ~XmppSession();
    XmppSession(const XmppSession&) = delete;
    XmppSession& operator=(const XmppSession&) = delete;

    void Login(const char* account, const char* password);
    void LoginWithNewAccount(const char* account, const char* password);
    void Disconnect();
    void InviteAccountIfExists(const char* account);
    void AcceptInvitation(const char* account);
    void DeclineInvitation(const char* account);
    void DeleteAccountFromRoster(const char* account);
    void ChangePassword(const char* newPassword);
    void StoreAccountAttributes(const AccountAttributes& attributes);
    void SendMessage(const XmppMessage& message);

    // Where each kind of result goes: the target and the window message id
    // (at least WM_USER) it receives.
    void SetConnectionStatusCallback(MessageTarget* target, uint32_t messageId);
    void SetRosterUpdateCallback(MessageTarget* target, uint32_t messageId);
    void SetPasswordChangeCallback(MessageTarget* target, uint32_t messageId);
    void SetAttributeUpdateCallback(MessageTarget* target, uint32_t messageId);
    void SetBuddyNotFoundCallback(MessageTarget* target, uint32_t messageId);
    void SetMessageReceivedCallback(MessageTarget* target, uint32_t messageId);

private:
    struct Worker;

    // Posts the request, or frees its payload when the worker takes no more.
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam);
    void postAccount(uint32_t id, const char* account);
    void setCallback(uint32_t id, MessageTarget* target, uint32_t messageId);

    const std::chrono::milliseconds _exitWait;
    std::shared_ptr<Worker> _worker;
    std::thread _eventThread;
};
