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
#include <memory>
#include <string>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/loghandler.h>
#include <gloox/registration.h>
#include <gloox/registrationhandler.h>
#include <gloox/vcardhandler.h>
#include <gloox/vcardmanager.h>

#include "xmpp/AccountManager.h"
#include "xmpp/TickClock.h"

class ConfigManager;

class AccountManagerGlooxImpl : public AccountManager,
                                public gloox::ConnectionListener,
                                public gloox::LogHandler,
                                public gloox::RegistrationHandler,
                                public gloox::VCardHandler {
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
    void StoreAccountAttributes(const AccountAttributes& attributes) override;

    // gloox::ConnectionListener
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError error) override;
    void onResourceBindError(const gloox::Error* error) override;
    void onSessionCreateError(const gloox::Error* error) override;
    bool onTLSConnect(const gloox::CertInfo& info) override;

    // gloox::LogHandler
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;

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
