// The account service's view of the XMPP server: sign in (the configured
// account, a given account, or a new account registered in band), keep the
// session alive, change the password, delete the account, keep the roster of
// buddies and invitations, the accounts' vCards, search the directory, chat,
// and report every result through AccountManagerCallbacks.
//
// This header is shared with code built for the desktop program's window
// side, so it uses no wchar_t, long or platform types: texts are
// zero-terminated UTF-8, numbers have fixed widths.
//
// Thread rule: the manager starts no threads and has no lock. One thread
// (the XMPP worker) makes every call, Poll included, and every callback
// arrives on that thread from inside those calls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The reasons OnDisconnected reports.
enum XmppDisconnectReason : int {
    XMPP_DISCONNECT_OTHER = 0,
    XMPP_DISCONNECT_SERVER_UNREACHABLE = 1,
    XMPP_DISCONNECT_NO_NETWORK = 2,
    XMPP_DISCONNECT_AUTHENTICATION_FAILED = 3,
    XMPP_DISCONNECT_ACCOUNT_EXISTS = 4,
    XMPP_DISCONNECT_REGISTRATION_FAILED = 5,
    XMPP_DISCONNECT_REGISTRATION_FORBIDDEN = 6,
    XMPP_DISCONNECT_CONNECTION_LOST = 7,
    XMPP_DISCONNECT_USER_REQUEST = 8,
};

// The connection-status report of a login. It lies outside the reasons
// above, which share the same report.
constexpr int XMPP_STATUS_LOGGED_IN = 256;

// What an account tells about its owner. UTF-8.
struct AccountAttributes {
    std::string email;
    std::string fullName;
};

// The states of a roster line.
enum RosterState : int {
    ROSTER_BUDDY = 0,             // subscriptions both ways
    ROSTER_ACCEPTED = 1,          // the contact is subscribed, the own request is pending
    ROSTER_INVITED = 2,           // the own request is pending
    ROSTER_INVITATION_RECEIVED = 3, // the contact asked, the user has not answered
};

// One line of the reported roster.
struct RosterEntry {
    std::string name; // display name, without the acceptance stamp
    int state = ROSTER_BUDDY;
    bool active = false; // one of the 30 oldest buddies or accepted contacts
    int64_t stamp = INT64_MAX; // acceptance stamp; INT64_MAX when the name has none
};

// ASCII case-insensitive comparison of two UTF-8 names, as the roster orders them.
inline int CompareNamesIgnoringCase(const std::string& a, const std::string& b)
{
    const size_t length = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < length; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Report order: buddies and accepted contacts, then invited, then
// invitations received; active lines first within a state; then by name.
struct RosterReportOrder {
    bool operator()(const RosterEntry& a, const RosterEntry& b) const
    {
        const int stateA = a.state == ROSTER_ACCEPTED ? ROSTER_BUDDY : a.state;
        const int stateB = b.state == ROSTER_ACCEPTED ? ROSTER_BUDDY : b.state;
        if (stateA != stateB)
            return stateA < stateB;
        if (a.active != b.active)
            return a.active;
        return CompareNamesIgnoringCase(a.name, b.name) < 0;
    }
};

using RosterReport = std::set<RosterEntry, RosterReportOrder>;

// What the directory is asked; an empty string is not searched for. UTF-8.
struct AccountSearchQuery {
    std::string nick; // the account name
    std::string firstName;
    std::string email;
};

// One account the directory found. UTF-8.
struct AccountMatch {
    std::string account; // local part of its address
    std::string email;
    std::string firstName;
};

// A chat message. UTF-8.
struct XmppMessage {
    std::string account; // local part of the peer's address
    std::string body;
    std::string subject;
    std::string resource; // the peer's resource; empty for none
};

// The local end of the XMPP connection, host byte order.
struct XmppLocalAddress {
    uint32_t address;
    uint16_t port;
};

class AccountManagerCallbacks {
public:
    virtual ~AccountManagerCallbacks() = default;
    // `address` is null when the local end cannot be read; lent for the call.
    virtual void OnLoggedIn(const XmppLocalAddress* address) = 0;
    virtual void OnDisconnected(int reason) = 0;
    // `roster` is lent for the call.
    virtual void OnRosterUpdate(const RosterReport& roster) = 0;
    // `account` is lent for the call.
    virtual void OnInvitationReceived(const char* account) = 0;
    virtual void OnPasswordChange(bool success) = 0;
    virtual void OnDeleteAccount(bool success) = 0;
    // The callee takes `attributes` over; `account` is lent.
    virtual void OnRetrieveAccountAttributes(AccountAttributes* attributes, const char* account) = 0;
    virtual void OnStoreAccountAttributes(bool success) = 0;
    // `matches` is lent for the call.
    virtual void OnFindAccountsComplete(bool success, const std::vector<AccountMatch>& matches) = 0;
    // The callee takes `message` over.
    virtual void OnMessageReceived(XmppMessage* message) = 0;
};

class AccountManager {
public:
    virtual ~AccountManager() = default;
    // The "Account Name" preference and the stored password.
    virtual void LoginWithConfiguredAccount() = 0;
    // `account` is the local part of the address; the domain is configured.
    virtual void Login(const char* account, const char* password) = 0;
    // Registers the account, then logs in with it; `attributes` may be null.
    virtual void LoginWithNewAccount(const char* account, const char* password,
                                     const AccountAttributes* attributes) = 0;
    // Reads what the server sent, waiting at most 100 microseconds; call it
    // every 100 ms. False when there is no connection (any more).
    virtual bool Poll() = 0;
    virtual void Disconnect() = 0;
    virtual void DeleteAccount() = 0;
    virtual void ChangePassword(const char* newPassword) = 0;
    // Fetches the vCard of `account`, or the own one when it is null.
    virtual void RetrieveAccountAttributes(const char* account) = 0;
    // Stores the own vCard: the e-mail address and the full name.
    virtual void StoreAccountAttributes(const AccountAttributes& attributes) = 0;
    virtual void InviteAccount(const char* account) = 0;
    // Kept for callers of an older interface; only logs.
    virtual void UnsupportedAccountRequest(const char* account) = 0;
    virtual void DeleteAccountFromRoster(const char* account) = 0;
    virtual void AcceptInvitation(const char* account) = 0;
    virtual void DeclineInvitation(const char* account) = 0;
    // Asks the directory for the account; OnFindAccountsComplete reports
    // the accounts whose name is exactly this one, ignoring case.
    virtual void InviteAccountIfExists(const char* account) = 0;
    virtual void SendMessage(const XmppMessage& message) = 0;
    virtual void FindAccountsByEmail(const char* email) = 0;
    virtual void FindAccounts(const AccountSearchQuery& query) = 0;
};

// A manager reporting to `callbacks` (not owned), reading the process-wide
// configuration; the caller owns the result.
AccountManager* CreateAccountManager(AccountManagerCallbacks* callbacks);
