// The account manager over the gloox XMPP client library.
//
// States: idle (no client), connecting (a client, connectStartTick set, not
// connected), connected, and registering (pendingRequest 1 on a client made
// for the domain alone). Every end of a connection passes through Poll and
// cleanupAfterDisconnect, which deletes the client, so the next login starts
// from idle. After a successful registration the manager goes through idle
// straight to connecting with the new account, without a report between.
//
// All calls and all library events happen on the caller's one thread (see
// AccountManager.h); library events arrive only from inside Poll and the
// request operations.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include <gloox/chatstatehandler.h>
#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/loghandler.h>
#include <gloox/messageeventhandler.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesession.h>
#include <gloox/messagesessionhandler.h>
#include <gloox/registration.h>
#include <gloox/registrationhandler.h>
#include <gloox/rosterlistener.h>
#include <gloox/search.h>
#include <gloox/vcardhandler.h>
#include <gloox/vcardmanager.h>

#include "xmpp/AccountManager.h"
#include "xmpp/DirectorySearch.h"
#include "xmpp/TickClock.h"

class ConfigManager;

class AccountManagerGlooxImpl : public AccountManager,
                                public gloox::RosterListener,
                                public gloox::ConnectionListener,
                                public gloox::LogHandler,
                                public gloox::MessageHandler,
                                public gloox::RegistrationHandler,
                                public gloox::VCardHandler,
                                public gloox::MessageSessionHandler,
                                public gloox::MessageEventHandler,
                                public gloox::ChatStateHandler {
public:
    // The connection waits this long for its session before Poll gives up.
    static constexpr uint64_t kConnectTimeoutMs = 60000;
    // An idle session sends a whitespace ping this often, so that NAT
    // routers and the server keep the connection.
    static constexpr uint64_t kKeepAliveIntervalMs = 30000;
    // Poll's longest wait for data, in microseconds.
    static constexpr int kReceiveWaitMicroseconds = 100;
    static constexpr int kBuildNumber = 920;

    // `config`, `callbacks` and `clock` must outlive the manager.
    AccountManagerGlooxImpl(ConfigManager& config, AccountManagerCallbacks* callbacks, const TickClock& clock);
    ~AccountManagerGlooxImpl() override;
    AccountManagerGlooxImpl(const AccountManagerGlooxImpl&) = delete;
    AccountManagerGlooxImpl& operator=(const AccountManagerGlooxImpl&) = delete;

    void LoginWithConfiguredAccount() override;
    void Login(const char* account, const char* password) override;
    void LoginWithNewAccount(const char* account, const char* password,
                             const AccountAttributes* attributes) override;
    bool Poll() override;
    void Disconnect() override;
    void DeleteAccount() override;
    void ChangePassword(const char* newPassword) override;
    void RetrieveAccountAttributes(const char* account) override;
    void StoreAccountAttributes(const AccountAttributes& attributes) override;
    void InviteAccount(const char* account) override;
    void UnsupportedAccountRequest(const char* account) override;
    void DeleteAccountFromRoster(const char* account) override;
    void AcceptInvitation(const char* account) override;
    void DeclineInvitation(const char* account) override;
    void InviteAccountIfExists(const char* account) override;
    void SendMessage(const XmppMessage& message) override;
    void FindAccountsByEmail(const char* email) override;
    void FindAccounts(const AccountSearchQuery& query) override;

    // gloox::RosterListener
    void handleItemAdded(const gloox::JID& jid) override;
    void handleItemSubscribed(const gloox::JID& jid) override;
    void handleItemRemoved(const gloox::JID& jid) override;
    void handleItemUpdated(const gloox::JID& jid) override;
    void handleItemUnsubscribed(const gloox::JID& jid) override;
    void handleRoster(const gloox::Roster& roster) override;
    void handleRosterPresence(const gloox::RosterItem& item, const std::string& resource,
                              gloox::Presence::PresenceType presence, const std::string& msg) override;
    void handleSelfPresence(const gloox::RosterItem& item, const std::string& resource,
                            gloox::Presence::PresenceType presence, const std::string& msg) override;
    bool handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
    bool handleUnsubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
    void handleNonrosterPresence(const gloox::Presence& presence) override;
    void handleRosterError(const gloox::IQ& iq) override;

    // gloox::ConnectionListener
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError error) override;
    void onResourceBindError(const gloox::Error* error) override;
    void onSessionCreateError(const gloox::Error* error) override;
    bool onTLSConnect(const gloox::CertInfo& info) override;

    // gloox::LogHandler
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;

    // gloox::MessageHandler
    void handleMessage(const gloox::Message& message, gloox::MessageSession* session) override;

    // gloox::RegistrationHandler
    void handleRegistrationFields(const gloox::JID& from, int fields, std::string instructions) override;
    void handleAlreadyRegistered(const gloox::JID& from) override;
    void handleRegistrationResult(const gloox::JID& from, gloox::RegistrationResult result) override;
    void handleDataForm(const gloox::JID& from, const gloox::DataForm& form) override;
    void handleOOB(const gloox::JID& from, const gloox::OOB& oob) override;

    // gloox::VCardHandler
    void handleVCard(const gloox::JID& jid, const gloox::VCard* vcard) override;
    void handleVCardResult(gloox::VCardHandler::VCardContext context, const gloox::JID& jid,
                           gloox::StanzaError error) override;

    // gloox::MessageSessionHandler
    void handleMessageSession(gloox::MessageSession* session) override;
    // gloox::MessageEventHandler
    void handleMessageEvent(const gloox::JID& from, gloox::MessageEventType event) override;
    // gloox::ChatStateHandler
    void handleChatState(const gloox::JID& from, gloox::ChatStateType state) override;

    // The directory service of the configured domain.
    gloox::JID DirectoryAddress() const;

    // The reason OnDisconnected reports for a library connection error.
    static int ReasonForConnectionError(gloox::ConnectionError error);
    // The registration outcome (1 success, 2 taken, 3 forbidden, 4 other) of a result.
    static int OutcomeForRegistrationResult(gloox::RegistrationResult result);

private:
    enum PendingRequest { NoRequest = 0, RegistrationRequest = 1, DeletionRequest = 2, PasswordRequest = 3 };

    // Deletes the client (and the helpers made on it) and takes `client` in its place.
    void replaceClient(std::unique_ptr<gloox::Client> client);
    void connect();
    void internalLogin(const char* account, const char* password);
    void loginAfterRegistration();
    void reportLoggedIn();
    void keepAlive();
    void cleanupAfterDisconnect(bool keepRegistration);
    // False, after logging why, when no connection is there to work on.
    bool checkConnected() const;
    bool isRegistering() const { return _pendingRequest == RegistrationRequest; }
    void finishRegistrationRequest(gloox::RegistrationResult result);
    void finishDeletionRequest(gloox::RegistrationResult result);
    void finishPasswordRequest(gloox::RegistrationResult result);
    // The bare address of an account of the configured domain.
    gloox::JID accountAddress(const char* account) const;
    static gloox::JID placeholderAddress(const gloox::JID& contact);
    // Reports every item of the library's roster but `removedAddress`.
    void reportRoster(const std::string& removedAddress = std::string());
    void removeFromRoster(const gloox::JID& address);
    // A presence "unsubscribe" to the address and its removal from the roster.
    void unsubscribeAndRemove(const gloox::JID& address);
    void fetchVCard(const gloox::JID& address, bool stripPrefix);
    void fetchAllVCards();
    void reportNoVCard(const gloox::JID& jid);
    std::string accountOf(const gloox::JID& jid) const;
    void search(const AccountSearchQuery& query, const std::string& exactName);
    // The manager becomes the session's handler, with both filters attached.
    void takeSession(gloox::MessageSession* session);
    void disposeSession();

    ConfigManager& _config;
    AccountManagerCallbacks* _callbacks;
    const TickClock& _clock;

    bool _newAccountFlag = false;
    gloox::JID _ownAddress;
    uint64_t _connectStartTick = 0;
    std::unique_ptr<gloox::Client> _client;
    std::unique_ptr<gloox::Registration> _registration;
    std::unique_ptr<gloox::RegistrationFields> _registrationRecord;
    std::unique_ptr<gloox::VCardManager> _vCardManager;
    std::unique_ptr<gloox::Search> _search;
    // Outlive the Search object, which points at those still unanswered.
    std::list<std::unique_ptr<DirectorySearch>> _searches;
    // The client owns it (and deletes it with itself).
    gloox::MessageSession* _messageSession = nullptr;
    int _stampCounter = 0;
    bool _rosterPending = false;
    std::set<std::string> _recentlyDeleted;
    int _registrationOutcome = 0;
    bool _registrationDone = false;
    bool _connected = false;
    uint64_t _lastKeepAliveTick = 0;
    int _pendingRequest = NoRequest;
    bool _userDisconnect = false;
    bool _disconnectReported = false;
    // The stream came up without authentication (the library does not
    // authenticate an empty user name or password): a failed login.
    bool _sessionUnauthenticated = false;
    int _reason = 0;
};

// A manager on the given configuration and clock, for code that does not
// use the process-wide configuration.
std::unique_ptr<AccountManagerGlooxImpl> CreateAccountManager(ConfigManager& config,
                                                              AccountManagerCallbacks* callbacks,
                                                              const TickClock& clock);
