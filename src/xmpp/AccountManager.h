// The account service's view of the XMPP server: sign in (the configured
// account, a given account, or a new account registered in band), keep the
// session alive, change the password, delete the account, and report every
// result through AccountManagerCallbacks.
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
#include <string>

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

// What an account tells about its owner. UTF-8.
struct AccountAttributes {
    std::string email;
    std::string fullName;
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
    virtual void OnPasswordChange(bool success) = 0;
    virtual void OnDeleteAccount(bool success) = 0;
    virtual void OnStoreAccountAttributes(bool success) = 0;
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
    // Stores the own vCard: the e-mail address and the full name.
    virtual void StoreAccountAttributes(const AccountAttributes& attributes) = 0;
};

// A manager reporting to `callbacks` (not owned), reading the process-wide
// configuration; the caller owns the result.
AccountManager* CreateAccountManager(AccountManagerCallbacks* callbacks);
