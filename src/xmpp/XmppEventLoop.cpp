/*
 * Runs the worker thread's side of the XMPP client. Run takes requests from the shared queue and
 * hands each to handle, which makes one manager call; it then frees the request's heap payload
 * with FreeXmppRequestPayload. Between requests it calls the manager's Poll once per kPollPeriod.
 * The manager reports back through the On methods, which post results to window-side targets
 * through invoke; set-callback requests record those targets through setTarget. A heap payload
 * handed to invoke belongs to the receiver only when the post succeeds, and is freed here
 * otherwise.
 */
#include "xmpp/XmppEventLoop.h"

#include <cstdlib>
#include <cstring>

#include "foundation/TpnLog.h"
#include "xmpp/XmppCheck.h"
#include "xmpp/XmppThreadMessages.h"

namespace {

// The request carries a C string pointer as an integer. This turns it back without copying, so the
// string lives only until FreeXmppRequestPayload.
const char* text(uintptr_t wParam)
{
    return reinterpret_cast<const char*>(wParam);
}

} // namespace

// Frees each payload the way XmppSession allocates it: strdup copies with free, objects with
// delete. Disconnect, exit and set-callback requests carry no heap payload. A set-callback's
// wParam is a window-side target and must not be freed, so those ids fall to the default.
void FreeXmppRequestPayload(const ThreadMessage& message)
{
    switch (message.id) {
    case WM_XMPP_LOGIN:
    case WM_XMPP_LOGIN_NEW_ACCOUNT:
        std::free(reinterpret_cast<void*>(message.wParam));
        std::free(reinterpret_cast<void*>(message.lParam));
        break;
    case WM_XMPP_INVITE_ACCOUNT:
    case WM_XMPP_INVITE_IF_EXISTS:
    case WM_XMPP_ACCEPT_INVITATION:
    case WM_XMPP_DECLINE_INVITATION:
    case WM_XMPP_DELETE_FROM_ROSTER:
    case WM_XMPP_CHANGE_PASSWORD:
        std::free(reinterpret_cast<void*>(message.wParam));
        break;
    case WM_XMPP_STORE_ATTRIBUTES:
        delete reinterpret_cast<AccountAttributes*>(message.wParam);
        break;
    case WM_XMPP_SEND_MESSAGE:
        delete reinterpret_cast<XmppMessage*>(message.wParam);
        break;
    default:
        break;
    }
}

// The manager is created with this loop as its callback receiver, so it can report from its first
// call on.
XmppEventLoop::XmppEventLoop(XmppWorkerShared& shared, const AccountManagerFactory& createManager)
    : _shared(shared), _manager(createManager(this))
{
}

XmppEventLoop::~XmppEventLoop()
{
    // Set before the manager is destroyed, so anything the manager reports from its destructor
    // finds invoke returning false, and the On methods free those payloads.
    _exited = true;
    _manager.reset();
}

void XmppEventLoop::Run()
{
    TPN_LOG(TPN_INFO, "Starting Xmpp Event Loop");
    using Clock = ThreadMessageQueue::Clock;
    // Get waits no longer than this deadline, so an idle queue still lets Poll run once per
    // period.
    Clock::time_point nextPoll = Clock::now() + kPollPeriod;
    for (;;) {
        ThreadMessage message{};
        const ThreadMessageQueue::GetResult result = _shared.queue.Get(nextPoll, message);
        // The queue was shut from elsewhere; the loop ends without handling or polling further.
        if (result == ThreadMessageQueue::GetResult::Closed)
            break;
        if (result == ThreadMessageQueue::GetResult::Message) {
            // The exit request carries no payload, so leaving before the free loses nothing.
            if (message.id == WM_XMPP_EXIT) {
                TPN_LOG(TPN_INFO, "Xmpp Event Loop exiting");
                break;
            }
            handle(message);
            // Freed as soon as handle returns, so the manager must copy anything it keeps from a
            // request's strings or objects.
            FreeXmppRequestPayload(message);
        }
        // A stream of requests must not starve the connection.
        const Clock::time_point now = Clock::now();
        // Checked after every Get, including one that returned a message, so requests arriving
        // faster than the period still let Poll run once per period.
        if (now >= nextPoll) {
            _manager->Poll();
            // Advancing by one period keeps a fixed rate. If handling or polling ran long, for
            // example ending 250 ms past the old deadline, the advanced deadline would already be
            // past. It restarts from now instead of polling back to back.
            nextPoll += kPollPeriod;
            if (nextPoll <= now)
                nextPoll = now + kPollPeriod;
        }
    }
    _exited = true;
    // Close hands back the requests still queued, and handle never ran for them, so their payloads
    // are freed here. Posts after Close fail, and whoever posted frees the payload.
    for (const ThreadMessage& left : _shared.queue.Close())
        FreeXmppRequestPayload(left);
}

void XmppEventLoop::handle(const ThreadMessage& message)
{
    // Read for every id, even ones whose wParam is no string; it is used only in the cases that
    // carry an account.
    const char* account = text(message.wParam);
    switch (message.id) {
    case WM_XMPP_LOGIN:
        TPN_LOG(TPN_INFO, "Login with account %s", account);
        // For both login requests, lParam carries the password string.
        _manager->Login(account, text(static_cast<uintptr_t>(message.lParam)));
        break;
    case WM_XMPP_DISCONNECT:
        TPN_LOG(TPN_INFO, "Disconnect message");
        _manager->Disconnect();
        break;
    case WM_XMPP_LOGIN_NEW_ACCOUNT:
        TPN_LOG(TPN_INFO, "Login with new account %s", account);
        _manager->LoginWithNewAccount(account, text(static_cast<uintptr_t>(message.lParam)), nullptr);
        break;
    case WM_XMPP_INVITE_ACCOUNT:
        TPN_LOG(TPN_INFO, "Invite account %s", account);
        _manager->InviteAccount(account);
        break;
    case WM_XMPP_INVITE_IF_EXISTS:
        TPN_LOG(TPN_INFO, "If (and only it) it exists then invite account %s", account);
        _manager->InviteAccountIfExists(account);
        break;
    case WM_XMPP_ACCEPT_INVITATION:
        TPN_LOG(TPN_INFO, "Accept invitation from account %s", account);
        _manager->AcceptInvitation(account);
        break;
    case WM_XMPP_DECLINE_INVITATION:
        TPN_LOG(TPN_INFO, "Descline invitation from account %s", account);
        _manager->DeclineInvitation(account);
        break;
    case WM_XMPP_DELETE_FROM_ROSTER:
        TPN_LOG(TPN_INFO, "Delete account %s from roster", account);
        _manager->DeleteAccountFromRoster(account);
        break;
    case WM_XMPP_CHANGE_PASSWORD:
        TPN_LOG(TPN_INFO, "Change password");
        // Here the wParam string is the new password, not an account, so it is not logged.
        _manager->ChangePassword(account);
        break;
    case WM_XMPP_STORE_ATTRIBUTES:
        TPN_LOG(TPN_INFO, "Store attributes");
        // The manager gets a reference to the object, which is deleted after handle returns.
        _manager->StoreAccountAttributes(*reinterpret_cast<const AccountAttributes*>(message.wParam));
        break;
    case WM_XMPP_SEND_MESSAGE:
        TPN_LOG(TPN_INFO, "Send message");
        _manager->SendMessage(*reinterpret_cast<const XmppMessage*>(message.wParam));
        break;
    case WM_XMPP_SET_CONNECTION_STATUS_CALLBACK:
        setTarget(ConnectionStatus, message, "Set connection status callback");
        break;
    case WM_XMPP_SET_ROSTER_UPDATE_CALLBACK:
        setTarget(RosterUpdate, message, "Set roster update callback");
        break;
    case WM_XMPP_SET_PASSWORD_CHANGE_CALLBACK:
        setTarget(PasswordChange, message, "Set password change callback");
        break;
    case WM_XMPP_SET_ATTRIBUTE_UPDATE_CALLBACK:
        setTarget(AttributeUpdate, message, "Set attribute update callback");
        break;
    case WM_XMPP_SET_BUDDY_NOT_FOUND_CALLBACK:
        setTarget(BuddyNotFound, message, "Set buddy not found callback");
        break;
    case WM_XMPP_SET_MESSAGE_RECEIVED_CALLBACK:
        setTarget(MessageReceived, message, "Set MessageReceived callback");
        break;
    default:
        break;
    }
}

// wParam carries the target pointer and lParam the message id. A null pointer or zero id leaves
// the target unset per IsSet, and invoke then skips it. A later request replaces the earlier
// target.
void XmppEventLoop::setTarget(Target target, const ThreadMessage& message, const char* logText)
{
    TPN_LOG(TPN_INFO, "%s", logText);
    _targets[target].window = reinterpret_cast<MessageTarget*>(message.wParam);
    _targets[target].messageId = static_cast<uint32_t>(message.lParam);
}

bool XmppEventLoop::invoke(Target target, uintptr_t wParam, intptr_t lParam)
{
    // A reference into _targets; only the worker thread changes it, through setTarget.
    const XmppCallbackTarget& callback = _targets[target];
    if (!callback.IsSet()) {
        TPN_LOG(TPN_INFO, "Callback not set and therefore ignored");
        return false;
    }
    // Held through the post, so StopPosting on the window side waits for a post under way to end,
    // and no post starts afterwards.
    std::lock_guard<std::mutex> lock(_shared.postMutex);
    // Past the loop's end, or the window side is gone: its targets may be too.
    if (_exited || _shared.postingStopped)
        return false;
    TPN_LOG(TPN_INFO, "Invoking callback with PostMessage(%ld, %ld, %ld, %ld)", callback.window->id(),
            static_cast<long>(callback.messageId), static_cast<long>(wParam), static_cast<long>(lParam));
    // True only when the post went through. Callers that passed heap payloads free them on false.
    return callback.window->post(callback.messageId, wParam, lParam);
}

void XmppEventLoop::OnLoggedIn(const XmppLocalAddress*)
{
    TPN_LOG(TPN_INFO, "Logged in");
    (void)invoke(ConnectionStatus, XMPP_STATUS_LOGGED_IN, 0);
}

void XmppEventLoop::OnDisconnected(int reason)
{
    TPN_LOG(TPN_INFO, "Disconnected callback for reason %d", reason);
    // Reasons from XMPP_DISCONNECT_OTHER up to, but not including, XMPP_DISCONNECT_USER_REQUEST
    // are posted as wParam. A user-requested disconnect is not reported. Any other value is logged
    // as a failed check.
    if (reason >= XMPP_DISCONNECT_OTHER && reason < XMPP_DISCONNECT_USER_REQUEST)
        (void)invoke(ConnectionStatus, static_cast<uintptr_t>(reason), 0);
    else if (reason != XMPP_DISCONNECT_USER_REQUEST)
        XMPP_CHECK(false, "false");
}

void XmppEventLoop::OnRosterUpdate(const RosterReport& roster)
{
    TPN_LOG(TPN_INFO, "Roster update callback");
    // The receiver owns the copy once the post succeeds. If the target is unset or posting has
    // stopped, the copy is deleted here.
    auto* copy = new RosterReport(roster);
    if (!invoke(RosterUpdate, reinterpret_cast<uintptr_t>(copy), 0))
        delete copy;
}

void XmppEventLoop::OnInvitationReceived(const char*)
{
}

void XmppEventLoop::OnPasswordChange(bool success)
{
    TPN_LOG(TPN_INFO, "Password Change callback");
    (void)invoke(PasswordChange, success ? 1 : 0, 0);
}

void XmppEventLoop::OnDeleteAccount(bool)
{
    TPN_LOG(TPN_INFO, "Delete Account callback");
    XMPP_CHECK(false, "false");
}

void XmppEventLoop::OnRetrieveAccountAttributes(AccountAttributes* attributes, const char* account)
{
    TPN_LOG(TPN_INFO, "Retrieve Account Attributes callback");
    // The account is copied because the caller's string need not outlive the post. Attributes and
    // copy travel together as wParam and lParam. If strdup fails, the account is null, or the post
    // fails, both are freed here, so the receiver owns both or neither.
    char* accountCopy = account ? strdup(account) : nullptr;
    if (!accountCopy || !invoke(AttributeUpdate, reinterpret_cast<uintptr_t>(attributes),
                                reinterpret_cast<intptr_t>(accountCopy))) {
        delete attributes;
        std::free(accountCopy);
    }
}

void XmppEventLoop::OnStoreAccountAttributes(bool success)
{
    TPN_LOG(TPN_INFO, "Store Account Attributes callback");
    XMPP_CHECK(success, "success");
}

void XmppEventLoop::OnFindAccountsComplete(bool success, const std::vector<AccountMatch>& matches)
{
    TPN_LOG(TPN_INFO, "FindAccountsComplete callback");
    // When there is more than one match, the check is logged and nothing is invited; the else path
    // posts BuddyNotFound, as it does for a failed search or no match.
    XMPP_CHECK(matches.size() < 2, "matchingAccounts.size() < 2");
    if (success && matches.size() == 1) {
        // The invitation runs on this thread at its next message.
        const ThreadMessage invite{WM_XMPP_INVITE_ACCOUNT, reinterpret_cast<uintptr_t>(strdup(matches[0].account.c_str())),
                                   0};
        if (!_shared.queue.Post(invite))
            FreeXmppRequestPayload(invite);
        return;
    }
    (void)invoke(BuddyNotFound, 0, 0);
}

void XmppEventLoop::OnMessageReceived(XmppMessage* message)
{
    TPN_LOG(TPN_INFO, "MessageReceived callback");
    // The receiver owns the message once the post succeeds. Otherwise it is deleted here; deleting
    // a null message does nothing.
    if (!message || !invoke(MessageReceived, reinterpret_cast<uintptr_t>(message), 0))
        delete message;
}
