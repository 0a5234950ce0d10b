/*
 * Gives the window side a request interface to the XMPP worker thread. Each public method copies
 * its arguments to the heap and posts one ThreadMessage onto the queue that the thread's
 * XmppEventLoop reads. The constructor starts the thread, which builds and runs the loop and then
 * signals that it has ended. The destructor posts an exit request and waits up to _exitWait; on
 * timeout it stops posting to targets and detaches the thread. The thread's own shared_ptr keeps
 * the Worker alive past the session. A request that cannot be queued has its payload freed at
 * once.
 */
#include "xmpp/XmppSession.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/TpnLog.h"
#include "xmpp/XmppCheck.h"
#include "xmpp/XmppThreadMessages.h"

// The worker's state; the thread holds it as long as it runs, also past
// the session when it had to be left behind.
struct XmppSession::Worker {
    XmppWorkerShared shared;
    // Guards ended, which the thread sets only after the loop and its manager are destroyed, so a
    // join after seeing it does not wait on the loop.
    std::mutex endMutex;
    std::condition_variable endedSignal;
    bool ended = false;
};

namespace {

// The strdup copy belongs to the message until FreeXmppRequestPayload frees it.
uintptr_t copyOf(const char* text)
{
    return reinterpret_cast<uintptr_t>(strdup(text));
}

} // namespace

XmppSession::XmppSession(AccountManagerFactory createManager, std::chrono::milliseconds exitWait)
    : _exitWait(exitWait), _worker(std::make_shared<Worker>())
{
    // Without a factory, the manager is made by CreateAccountManager.
    if (!createManager)
        createManager = [](AccountManagerCallbacks* callbacks) {
            return std::unique_ptr<AccountManager>(CreateAccountManager(callbacks));
        };
    // The thread captures its own shared_ptr to the Worker, so the queue and end flag outlive the
    // session if the thread is detached.
    _eventThread = std::thread([worker = _worker, createManager = std::move(createManager)] {
        {
            // Scoped so that the loop, and with it the manager, is destroyed before ended is set.
            XmppEventLoop loop(worker->shared, createManager);
            loop.Run();
        }
        std::lock_guard<std::mutex> lock(worker->endMutex);
        worker->ended = true;
        worker->endedSignal.notify_all();
    });
}

XmppSession::~XmppSession()
{
    TPN_LOG(TPN_INFO, "XmppSession destructor called");
    XMPP_CHECK(_eventThread.joinable(), "_eventThread");
    // With no thread, there is nothing to stop or wait for.
    if (!_eventThread.joinable())
        return;
    post(WM_XMPP_EXIT, 0, 0);
    bool ended;
    {
        std::unique_lock<std::mutex> lock(_worker->endMutex);
        // The predicate makes a spurious wake, or a notify sent before the wait began, harmless.
        // The result is false only when _exitWait passes with the flag still unset.
        ended = _worker->endedSignal.wait_for(lock, _exitWait, [this] { return _worker->ended; });
    }
    if (ended) {
        _eventThread.join();
        return;
    }
    TPN_LOG(TPN_ERROR, "Xmpp worker thread did not end within %ld ms; leaving it to end by itself",
            static_cast<long>(_exitWait.count()));
    // The targets may go with the window side.
    _worker->shared.StopPosting();
    // After StopPosting, invoke refuses every post, so the detached thread can finish on its own
    // without reaching the window side's targets.
    _eventThread.detach();
}

void XmppSession::post(uint32_t id, uintptr_t wParam, intptr_t lParam)
{
    const ThreadMessage message{id, wParam, lParam};
    // Fails once the loop has closed the queue.
    if (!_worker->shared.queue.Post(message)) {
        TPN_LOG(TPN_ERROR, "Xmpp worker thread takes no more requests; request %u dropped", id);
        FreeXmppRequestPayload(message);
    }
}

void XmppSession::postAccount(uint32_t id, const char* account)
{
    // A null account is dropped without posting.
    if (account)
        post(id, copyOf(account), 0);
}

void XmppSession::Login(const char* account, const char* password)
{
    XMPP_CHECK(account && password, "userId && password");
    // Both strings are copied, and the loop frees both after the login has been handled.
    if (account && password)
        post(WM_XMPP_LOGIN, copyOf(account), static_cast<intptr_t>(copyOf(password)));
}

void XmppSession::LoginWithNewAccount(const char* account, const char* password)
{
    XMPP_CHECK(account && password, "userId && password");
    if (account && password)
        post(WM_XMPP_LOGIN_NEW_ACCOUNT, copyOf(account), static_cast<intptr_t>(copyOf(password)));
}

void XmppSession::Disconnect()
{
    post(WM_XMPP_DISCONNECT, 0, 0);
}

void XmppSession::InviteAccountIfExists(const char* account)
{
    XMPP_CHECK(account && *account, "userId && *userId");
    // An empty account is refused here as well, while accept, decline and delete check only for
    // null.
    if (account && *account)
        postAccount(WM_XMPP_INVITE_IF_EXISTS, account);
}

void XmppSession::AcceptInvitation(const char* account)
{
    XMPP_CHECK(account, "userId");
    postAccount(WM_XMPP_ACCEPT_INVITATION, account);
}

void XmppSession::DeclineInvitation(const char* account)
{
    XMPP_CHECK(account, "userId");
    postAccount(WM_XMPP_DECLINE_INVITATION, account);
}

void XmppSession::DeleteAccountFromRoster(const char* account)
{
    XMPP_CHECK(account, "userId");
    postAccount(WM_XMPP_DELETE_FROM_ROSTER, account);
}

void XmppSession::ChangePassword(const char* newPassword)
{
    XMPP_CHECK(newPassword, "newPassword");
    postAccount(WM_XMPP_CHANGE_PASSWORD, newPassword);
}

void XmppSession::StoreAccountAttributes(const AccountAttributes& attributes)
{
    // The loop deletes the copy after handling it, or it is deleted through FreeXmppRequestPayload
    // if it cannot be queued.
    post(WM_XMPP_STORE_ATTRIBUTES, reinterpret_cast<uintptr_t>(new AccountAttributes(attributes)), 0);
}

void XmppSession::SendMessage(const XmppMessage& message)
{
    post(WM_XMPP_SEND_MESSAGE, reinterpret_cast<uintptr_t>(new XmppMessage(message)), 0);
}

void XmppSession::setCallback(uint32_t id, MessageTarget* target, uint32_t messageId)
{
    // The check only logs; the request is posted either way, and IsSet on the worker side leaves a
    // null target or zero id unset.
    XMPP_CHECK(_eventThread.joinable() && target != nullptr && messageId >= WM_USER,
               "_eventThread && (callbackWin != NULL) && (userDefinedMessageId >= WM_USER)");
    // The target pointer itself is sent, not a copy, and FreeXmppRequestPayload never frees it.
    post(id, reinterpret_cast<uintptr_t>(target), static_cast<intptr_t>(messageId));
}

void XmppSession::SetConnectionStatusCallback(MessageTarget* target, uint32_t messageId)
{
    setCallback(WM_XMPP_SET_CONNECTION_STATUS_CALLBACK, target, messageId);
}

void XmppSession::SetRosterUpdateCallback(MessageTarget* target, uint32_t messageId)
{
    setCallback(WM_XMPP_SET_ROSTER_UPDATE_CALLBACK, target, messageId);
}

void XmppSession::SetPasswordChangeCallback(MessageTarget* target, uint32_t messageId)
{
    setCallback(WM_XMPP_SET_PASSWORD_CHANGE_CALLBACK, target, messageId);
}

void XmppSession::SetAttributeUpdateCallback(MessageTarget* target, uint32_t messageId)
{
    setCallback(WM_XMPP_SET_ATTRIBUTE_UPDATE_CALLBACK, target, messageId);
}

void XmppSession::SetBuddyNotFoundCallback(MessageTarget* target, uint32_t messageId)
{
    setCallback(WM_XMPP_SET_BUDDY_NOT_FOUND_CALLBACK, target, messageId);
}

void XmppSession::SetMessageReceivedCallback(MessageTarget* target, uint32_t messageId)
{
    setCallback(WM_XMPP_SET_MESSAGE_RECEIVED_CALLBACK, target, messageId);
}
