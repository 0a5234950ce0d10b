/*
 * Drives one XMPP connection through gloox for login, new-account registration, account deletion
 * and password change, and turns library callbacks into AccountManagerCallbacks calls. Each login
 * or registration builds a new gloox::Client through replaceClient. connect() then sets up the
 * transport, TLS and handlers and starts the stream without blocking. Poll must be called
 * repeatedly after that: it receives data, sends keep-alive pings, enforces the connect timeout
 * and, once the client is disconnected, cleans up and reports. A registration runs on an
 * unauthenticated stream that is closed after the result; Poll then logs in with the registered
 * name. _reason collects the disconnect reason across onDisconnect and cleanupAfterDisconnect
 * until OnDisconnected reports it.
 */
#include "xmpp/AccountManagerGlooxImpl.h"

#include <netinet/in.h>

#include <gloox/connectiontcpclient.h>
#include <gloox/disco.h>
#include <gloox/error.h>
#include <gloox/oob.h>
#include <gloox/rostermanager.h>
#include <gloox/vcard.h>

#include "config/ConfigManager.h"
#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "xmpp/OpenSslTls.h"
#include "xmpp/OrderlyTcpConnection.h"
#include "xmpp/XmppCheck.h"
#include "xmpp/XmppLogMask.h"


namespace {

// Turns a null C string into "", so std::string and the gloox setters never receive null.
const char* textOrEmpty(const char* text)
{
    return text ? text : "";
}

// The socket of the client's TCP connection, or -1.
int clientSocket(gloox::Client& client)
{
    // Gives -1 unless the connection implementation is a ConnectionTCPClient or derives from one;
    // callers then skip the socket work.
    auto* tcp = dynamic_cast<gloox::ConnectionTCPClient*>(client.connectionImpl());
    return tcp ? tcp->socket() : -1;
}

} // namespace

// No client exists until a login method is called, so Poll returns false until then.
AccountManagerGlooxImpl::AccountManagerGlooxImpl(ConfigManager& config, AccountManagerCallbacks* callbacks,
                                                 const TickClock& clock)
    : _config(config), _callbacks(callbacks), _clock(clock)
{
}

AccountManagerGlooxImpl::~AccountManagerGlooxImpl()
{
    // Set first, so that the onDisconnect triggered by disconnect() records a user request.
    _userDisconnect = true;
    if (_client) {
        // Closes the stream; the program is going away, so nothing is reported.
        if (_client->state() != gloox::StateDisconnected)
            _client->disconnect();
    } else {
        // With no client there is no stream to close, so the end is reported directly.
        _reason = XMPP_DISCONNECT_USER_REQUEST;
        _callbacks->OnDisconnected(XMPP_DISCONNECT_USER_REQUEST);
    }
    _registrationRecord.reset();
    // This also destroys the client, after its helpers.
    replaceClient(nullptr);
}

void AccountManagerGlooxImpl::replaceClient(std::unique_ptr<gloox::Client> client)
{
    // The helpers unregister from their client, so they go first; the
    // search handlers after the Search object that points at them.
    _vCardManager.reset();
    _search.reset();
    _searches.clear();
    _registration.reset();
    // The client deletes its message sessions.
    _messageSession = nullptr;
    _client = std::move(client);
}

// For example, ConnTlsFailed maps to SERVER_UNREACHABLE, ConnDnsError to NO_NETWORK, and any error
// not listed to OTHER.
int AccountManagerGlooxImpl::ReasonForConnectionError(gloox::ConnectionError error)
{
    switch (error) {
    case gloox::ConnProxyAuthRequired:
    case gloox::ConnProxyAuthFailed:
    case gloox::ConnConnectionRefused:
    case gloox::ConnTlsFailed:
    case gloox::ConnTlsNotAvailable:
        return XMPP_DISCONNECT_SERVER_UNREACHABLE;
    case gloox::ConnDnsError:
    case gloox::ConnNotConnected:
        return XMPP_DISCONNECT_NO_NETWORK;
    case gloox::ConnAuthenticationFailed:
        return XMPP_DISCONNECT_AUTHENTICATION_FAILED;
    case gloox::ConnStreamError:
    case gloox::ConnIoError:
        return XMPP_DISCONNECT_CONNECTION_LOST;
    default:
        return XMPP_DISCONNECT_OTHER;
    }
}

// onDisconnect switches on these codes 1 to 4: success, conflict, forbidden and any other failure.
// 0 in _registrationOutcome means that no result has arrived yet.
int AccountManagerGlooxImpl::OutcomeForRegistrationResult(gloox::RegistrationResult result)
{
    switch (result) {
    case gloox::RegistrationSuccess:
        return 1;
    case gloox::RegistrationConflict:
        return 2;
    case gloox::RegistrationForbidden:
        return 3;
    default:
        return 4;
    }
}

// Needs a client from internalLogin or LoginWithNewAccount. It resets the per-attempt state, sets
// up the connection, handlers and TLS, then starts a non-blocking connect that Poll drives.
void AccountManagerGlooxImpl::connect()
{
    TPN_LOG(TPN_INFO, "connect");
    XMPP_CHECK(_client, "_client");
    XMPP_CHECK(!_config.XmppDefaultDomain().empty(), "TheConfig->XmppDefaultDomain()");
    if (!_client)
        return;
    // Per-attempt state is cleared so that nothing from an earlier connection, such as an old
    // start tick or a finished registration, carries over.
    _registrationDone = false;
    _rosterPending = false;
    _connected = false;
    _connectStartTick = 0;
    _sessionUnauthenticated = false;

    const ConfigXml& xml = _config.XmlDefaults();
    const XmppServerConfig& server = xml.CommonConfig.XmppServer;
    _client->setPort(server.Port);
    _client->setServer(server.Name);
    // Host and port come from the server configuration, not from the account's domain.
    _client->setConnectionImpl(
        new OrderlyTcpConnection(_client.get(), _client->logInstance(), server.Name, server.Port));
    _client->registerConnectionListener(this);
    _client->disco()->setVersion("VizirivoZivav", std::to_string(kBuildNumber), "");
    _client->logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, this);
    _client->registerMessageSessionHandler(this, 0);

    _registration = std::make_unique<gloox::Registration>(_client.get());
    _registration->registerRegistrationHandler(this);
    // 0 marks that no registration result has arrived; onDisconnect leaves the reason alone in
    // that case.
    _registrationOutcome = 0;
    _recentlyDeleted.clear();

    if (xml.ClientConfig.TlsEnabled) {
        // Required, not optional: without STARTTLS a registration would send
        // the password in clear.
        _client->setTls(gloox::TLSRequired);
        // The same CA file goes to both the client and the TLS implementation.
        const std::string caFile = _config.TrustedCAsFilePath().ToNative();
        _client->setCACerts({caFile});
        auto tls = std::make_unique<OpenSslTls>(_client.get(), server.Name);
        if (!tls->init(gloox::EmptyString, gloox::EmptyString, {caFile}))
            TPN_LOG(TPN_ERROR, "Cannot set up TLS for %s", server.Name.c_str());
        _client->setEncryptionImpl(tls.release());
    } else {
        TPN_LOG(TPN_ERROR, "**** TLS IS DISABLED!!!! THIS SHOULD HAPPEN ONLY IN CASE OF TROUBLESHOOTING***.");
        TPN_LOG(TPN_ERROR, "**** CHANGE YOUR PASSORD ONCE TLS IS ENABLED AGAIN ***.");
        _client->setTls(gloox::TLSDisabled);
    }
    _client->setCompression(false);

    // Cleared just before connecting, so a failure reported during connect() counts as a real
    // disconnection and not as a user request.
    _userDisconnect = false;
    _disconnectReported = false;
    _reason = 0;

    // connect(false) returns without blocking. The start tick is recorded so that Poll can give up
    // after kConnectTimeoutMs.
    if (_client->connect(false)) {
        _connectStartTick = _clock.NowMs();
        const int socket = clientSocket(*_client);
        if (socket >= 0)
            setSocketReceiveTimeout(static_cast<int>(kConnectTimeoutMs / 1000), socket);
    } else {
        // The library has normally reported the disconnection, with its reason, already.
        cleanupAfterDisconnect(false);
    }
}

// Builds the own address as account@default-domain, with the "Peer Location" preference as the
// resource, and then connects with a new client.
void AccountManagerGlooxImpl::internalLogin(const char* account, const char* password)
{
    TPN_LOG(TPN_INFO, "internalLogin");
    XMPP_CHECK(account && account[0], "username && username[0]");
    XMPP_CHECK(password && password[0], "password && password[0]");
    TpnUtf8String location;
    _config.Preferences().GetUtf8StringValue(u"Peer Location", location);
    // Reset first, so that no part of an earlier address survives.
    _ownAddress = gloox::JID();
    _ownAddress.setUsername(textOrEmpty(account));
    _ownAddress.setServer(_config.XmppDefaultDomain());
    _ownAddress.setResource(location.ToStdString());
    XMPP_CHECK(!_client, "!_client");
    // A null password becomes empty; onConnect then finds an unauthenticated session and
    // disconnects.
    replaceClient(std::make_unique<gloox::Client>(_ownAddress, textOrEmpty(password)));
    // Subscription requests are answered by the manager, not the library.
    _client->rosterManager()->registerRosterListener(this, false);
    // Created after the client; replaceClient destroys them before it.
    _vCardManager = std::make_unique<gloox::VCardManager>(_client.get());
    _search = std::make_unique<gloox::Search>(_client.get());
    connect();
}

void AccountManagerGlooxImpl::Login(const char* account, const char* password)
{
    TPN_LOG(TPN_INFO, "Login");
    // With the flag cleared, onConnect reports the login at once and stores no vCard.
    _newAccountFlag = false;
    internalLogin(account, password);
}

void AccountManagerGlooxImpl::LoginWithConfiguredAccount()
{
    TPN_LOG(TPN_INFO, "LoginWithConfiguredAccount");
    TpnUtf8String account;
    TpnUtf8String password;
    _config.Preferences().GetUtf8StringValue(u"Account Name", account);
    _config.Preferences().GetEncryptedString(password);
    Login(account.c_str(), password.c_str());
}

// Works in two stages. This call connects to the bare domain without credentials or roster and
// registers the account. Poll later calls loginAfterRegistration with the stored record, which
// outlives this first client for that reason.
void AccountManagerGlooxImpl::LoginWithNewAccount(const char* account, const char* password,
                                                  const AccountAttributes* attributes)
{
    TPN_LOG(TPN_INFO, "LoginWithNewAccount");
    _newAccountFlag = true;
    XMPP_CHECK(!_config.XmppDefaultDomain().empty(), "TheConfig->XmppDefaultDomain()");
    _pendingRequest = RegistrationRequest;
    _registrationRecord = std::make_unique<gloox::RegistrationFields>();
    _registrationRecord->username = textOrEmpty(account);
    _registrationRecord->password = textOrEmpty(password);
    if (attributes) {
        _registrationRecord->name = attributes->fullName;
        _registrationRecord->email = attributes->email;
    }
    XMPP_CHECK(!_client, "!_client");
    // The client is addressed by domain only, because no account exists yet.
    replaceClient(std::make_unique<gloox::Client>(_config.XmppDefaultDomain()));
    _client->disableRoster();
    connect();
}

void AccountManagerGlooxImpl::loginAfterRegistration()
{
    // Set again so that onConnect stores the e-mail from the record as a vCard before reporting
    // the login.
    _newAccountFlag = true;
    internalLogin(_registrationRecord->username.c_str(), _registrationRecord->password.c_str());
}

void AccountManagerGlooxImpl::onConnect()
{
    _connected = true;
    // The keep-alive timer starts here, so the first ping comes one interval after the connection.
    _lastKeepAliveTick = _clock.NowMs();
    TPN_LOG(TPN_INFO, "XMPP Connected");
    // On the registration stream the connection only fetches the form, and
    // handleRegistrationFields continues from there.
    if (isRegistering()) {
        _registration->fetchRegistrationFields();
        return;
    }
    if (!_client->authed()) {
        // The library opens a session without authentication when the
        // user name or the password is empty: that is no login.
        TPN_LOG(TPN_ERROR, "XMPP session is not authenticated. Disconnecting...");
        _sessionUnauthenticated = true;
        _client->disconnect();
        return;
    }
    // A new account with an e-mail has it stored as a vCard first. handleVCardResult then finishes
    // with reportLoggedIn, or disconnects on failure.
    if (_newAccountFlag && _registrationRecord && !_registrationRecord->email.empty()) {
        AccountAttributes attributes;
        attributes.email = _registrationRecord->email;
        StoreAccountAttributes(attributes);
        return;
    }
    // Nothing else will finish this login: a later vCard result must not
    // take itself for its end.
    _newAccountFlag = false;
    reportLoggedIn();
}

void AccountManagerGlooxImpl::reportLoggedIn()
{
    int socket = _client ? clientSocket(*_client) : -1;
    sockaddr_in local{};
    // When createBoundSocket succeeds for the client's socket, the address it fills in is passed
    // in host byte order; otherwise the login is reported with null.
    if (socket >= 0 && createBoundSocket(local, socket, IPPROTO_TCP, 0)) {
        const XmppLocalAddress address{ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)};
        _callbacks->OnLoggedIn(&address);
    } else {
        _callbacks->OnLoggedIn(nullptr);
    }
    // A pending roster is reported only after OnLoggedIn, followed by a vCard fetch for every
    // entry.
    if (_rosterPending) {
        _rosterPending = false;
        reportRoster();
        fetchAllVCards();
    }
}

void AccountManagerGlooxImpl::onDisconnect(gloox::ConnectionError error)
{
    // Only the first notification counts until connect() clears the flag again.
    if (_disconnectReported) {
        TPN_LOG(TPN_WARNING, "Received extraneous XMPP disconnected notification for %d", static_cast<int>(error));
        return;
    }
    _connected = false;
    _disconnectReported = true;
    // A user request skips both the error mapping and the registration handling, so
    // _registrationDone stays false and Poll does not log in.
    if (_userDisconnect) {
        TPN_LOG(TPN_INFO, "XMPP Disconnected per user request (code %d)", static_cast<int>(error));
        _reason = XMPP_DISCONNECT_USER_REQUEST;
        return;
    }
    TPN_LOG(TPN_WARNING, "XMPP Disconnected (code %d)", static_cast<int>(error));
    _reason = ReasonForConnectionError(error);
    if (error == gloox::ConnStreamError && _client)
        TPN_LOG(TPN_ERROR, "Stream Error: %s (code %d)", _client->streamErrorText("default").c_str(),
                static_cast<int>(_client->streamError()));
    if (error == gloox::ConnAuthenticationFailed && _client)
        TPN_LOG(TPN_ERROR, "Auth Error (code %d)", static_cast<int>(_client->authError()));
    // The disconnect that onConnect forced for an unauthenticated session overrides whatever error
    // the close produced.
    if (_sessionUnauthenticated)
        _reason = XMPP_DISCONNECT_AUTHENTICATION_FAILED;
    // The registration closes the stream itself, so its outcome becomes the reason here. For
    // example, a conflict gives 2, which gives ACCOUNT_EXISTS. Outcome 1 sets _registrationDone so
    // that Poll logs in, and 0 keeps the mapped error.
    if (isRegistering()) {
        _pendingRequest = NoRequest;
        switch (_registrationOutcome) {
        case 1:
            _registrationDone = true;
            break;
        case 2:
            _reason = XMPP_DISCONNECT_ACCOUNT_EXISTS;
            break;
        case 3:
            _reason = XMPP_DISCONNECT_REGISTRATION_FORBIDDEN;
            break;
        case 4:
            _reason = XMPP_DISCONNECT_REGISTRATION_FAILED;
            break;
        default:
            break;
        }
    }
}

// The return value decides whether the library continues the TLS connection.
bool AccountManagerGlooxImpl::onTLSConnect(const gloox::CertInfo& info)
{
    TPN_LOG(TPN_INFO, "TSL Info - status: %d\nissuer: %s\npeer: %s\nprotocol: %s\nmac: %s\ncipher: %s\ncompression: %s",
            info.status, info.issuer.c_str(), info.server.c_str(), info.protocol.c_str(), info.mac.c_str(),
            info.cipher.c_str(), info.compression.c_str());
    if (!_config.XmlDefaults().ClientConfig.TlsEnabled) {
        TPN_LOG(TPN_ERROR, "TLS is used while it's supposed to be disabled. Server certificate is not validated.");
        return true;
    }
    // status is a bit set. Only CertOk passes; every fault bit that is set logs its own line, so
    // an expired certificate for the wrong peer gives two lines.
    if (info.status == gloox::CertOk)
        return true;
    const std::string& hostName = _config.XmlDefaults().CommonConfig.XmppServer.Name;
    if (info.status & gloox::CertInvalid)
        TPN_LOG(TPN_ERROR, "Certificate does not chain to a trusted root.");
    if (info.status & gloox::CertSignerUnknown)
        TPN_LOG(TPN_ERROR, "Certificate issuer is not known.");
    if (info.status & gloox::CertRevoked)
        TPN_LOG(TPN_ERROR, "Certificate was revoked.");
    if (info.status & gloox::CertExpired)
        TPN_LOG(TPN_ERROR, "Certificate has expired.");
    if (info.status & gloox::CertNotActive)
        TPN_LOG(TPN_ERROR, "Certificate is not yet active.");
    if (info.status & gloox::CertWrongPeer)
        TPN_LOG(TPN_ERROR, "Server name in the certificate (%s) does not match hostname of the connection (%s)",
                info.server.c_str(), hostName.c_str());
    if (info.status & gloox::CertSignerNotCa)
        TPN_LOG(TPN_ERROR, "Certificate signer is not a CA");
    // Any fault refuses, a name mismatch alone too: every certificate of
    // the CA would otherwise pass for this server.
    TPN_LOG(TPN_ERROR, "TLS Failed. Server certificate is invalid (server: %s, issuer: %s)", info.server.c_str(),
            info.issuer.c_str());
    return false;
}

void AccountManagerGlooxImpl::onResourceBindError(const gloox::Error* error)
{
    // A null error is logged as 0.
    TPN_LOG(TPN_ERROR, "onResourceBindError: %d", error ? static_cast<int>(error->error()) : 0);
}

void AccountManagerGlooxImpl::onSessionCreateError(const gloox::Error* error)
{
    TPN_LOG(TPN_ERROR, "onSessionCreateError: %d", error ? static_cast<int>(error->error()) : 0);
}

void AccountManagerGlooxImpl::handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message)
{
    // Debug and unknown levels both log as info; unknown levels also log an error first.
    int ourLevel = TPN_INFO;
    switch (level) {
    case gloox::LogLevelDebug:
        break;
    case gloox::LogLevelWarning:
        ourLevel = TPN_WARNING;
        break;
    case gloox::LogLevelError:
        ourLevel = TPN_ERROR;
        break;
    default:
        TPN_LOG(TPN_ERROR, "Unexpected gloox log level (%d). Assuming info.", static_cast<int>(level));
        break;
    }
    // Messages go through maskXmppSecrets before they reach the log.
    TPN_LOG(ourLevel, "XMPP (Area %d): %s", static_cast<int>(area), maskXmppSecrets(message).c_str());
}

void AccountManagerGlooxImpl::handleRegistrationFields(const gloox::JID&, int fields, std::string instructions)
{
    TPN_LOG(TPN_INFO, "Fields: %d Instructions: %s", fields, instructions.c_str());
    XMPP_CHECK(isRegistering(), "isRegistering()");
    if (!isRegistering() || !_registrationRecord)
        return;
    // fields is the library's set of fields the server asks for, and createAccount fills them from
    // the record.
    if (!_registration->createAccount(fields, *_registrationRecord)) {
        // The library sends nothing for an empty or invalid user name.
        TPN_LOG(TPN_ERROR, "Account creation request for '%s' was not sent.",
                _registrationRecord->username.c_str());
        // Outcome 4 makes onDisconnect report REGISTRATION_FAILED.
        _registrationOutcome = 4;
        _client->disconnect();
    }
}

void AccountManagerGlooxImpl::handleAlreadyRegistered(const gloox::JID&)
{
    TPN_LOG(TPN_WARNING, "Received: the account already exists for authentication stream. This is unexpected.");
}

void AccountManagerGlooxImpl::handleDataForm(const gloox::JID&, const gloox::DataForm&)
{
    TPN_LOG(TPN_INFO, "Received Data form for registrartion. This is unexpected.");
}

void AccountManagerGlooxImpl::handleOOB(const gloox::JID& from, const gloox::OOB& oob)
{
    TPN_LOG(TPN_ERROR, "OOB registration requested. %s: %s. This is unexpecetd.", oob.desc().c_str(),
            from.full().c_str());
    // No outcome is recorded, so onDisconnect keeps the reason mapped from the connection error.
    _client->disconnect();
}

void AccountManagerGlooxImpl::handleRegistrationResult(const gloox::JID&, gloox::RegistrationResult result)
{
    // The library reports all three kinds of request through this one callback, so _pendingRequest
    // tells which one the result answers.
    switch (_pendingRequest) {
    case RegistrationRequest:
        finishRegistrationRequest(result);
        break;
    case DeletionRequest:
        finishDeletionRequest(result);
        break;
    case PasswordRequest:
        finishPasswordRequest(result);
        break;
    default:
        TPN_LOG(TPN_WARNING, "Registration result %d while no request is pending", static_cast<int>(result));
        break;
    }
}

void AccountManagerGlooxImpl::finishRegistrationRequest(gloox::RegistrationResult result)
{
    // _pendingRequest stays set here; the outcome is acted on in onDisconnect, which clears it.
    // The stream is closed whatever the result.
    _registrationOutcome = OutcomeForRegistrationResult(result);
    if (_registrationOutcome == 4)
        TPN_LOG(TPN_ERROR, "Unexpecetd registration result: %d. Considering it a failure.", static_cast<int>(result));
    _client->disconnect();
}

void AccountManagerGlooxImpl::finishDeletionRequest(gloox::RegistrationResult result)
{
    _pendingRequest = NoRequest;
    // Only a successful deletion closes the connection; after a failure the session stays usable.
    if (result == gloox::RegistrationSuccess) {
        _callbacks->OnDeleteAccount(true);
        _client->disconnect();
    } else {
        TPN_LOG(TPN_ERROR, "Delete account failed with error: %d", static_cast<int>(result));
        _callbacks->OnDeleteAccount(false);
    }
}

void AccountManagerGlooxImpl::finishPasswordRequest(gloox::RegistrationResult result)
{
    _pendingRequest = NoRequest;
    if (result == gloox::RegistrationSuccess) {
        _callbacks->OnPasswordChange(true);
    } else {
        TPN_LOG(TPN_ERROR, "Password change failed with error: %d", static_cast<int>(result));
        _callbacks->OnPasswordChange(false);
    }
}

// Any state except disconnected passes, so requests can go out while the connection is still being
// set up.
bool AccountManagerGlooxImpl::checkConnected() const
{
    if (_client && _client->state() != gloox::StateDisconnected)
        return true;
    TPN_LOG(TPN_ERROR, "XMPP Operation was requested while there is no connection to the server.");
    return false;
}

void AccountManagerGlooxImpl::DeleteAccount()
{
    if (!checkConnected())
        return;
    _pendingRequest = DeletionRequest;
    _registration->removeAccount();
}

void AccountManagerGlooxImpl::ChangePassword(const char* newPassword)
{
    if (!checkConnected())
        return;
    if (!newPassword || !newPassword[0]) {
        // The server would take an empty password and lock the account out.
        XMPP_CHECK(false, "newPassword && newPassword[0]");
        _callbacks->OnPasswordChange(false);
        return;
    }
    _pendingRequest = PasswordRequest;
    // The result arrives in finishPasswordRequest.
    _registration->changePassword(_client->username(), newPassword);
}

// Returns true while the caller should keep polling, and false once there is no client or the end
// has been reported.
bool AccountManagerGlooxImpl::Poll()
{
    if (!_client)
        return false;
    // This error is reported when there is no connection to receive on.
    gloox::ConnectionError error = gloox::ConnNotConnected;
    if (_client->connectionImpl() && _client->state() != gloox::StateDisconnected) {
        // Waits at most kReceiveWaitMicroseconds for data.
        error = _client->recv(kReceiveWaitMicroseconds);
        if (error == gloox::ConnNoError) {
            if (_connected) {
                keepAlive();
            } else if (_clock.NowMs() - _connectStartTick > kConnectTimeoutMs) {
                TPN_LOG(TPN_WARNING, "Reached timeout while connecting to XMPP server. Disconnecting...");
                _client->disconnect();
            }
            return true;
        }
    }
    TPN_LOG(TPN_ERROR, "XMPP Connection Error: %d", static_cast<int>(error));
    // After a receive error the stream is closed, and the next Poll finds the client disconnected
    // and cleans up.
    if (_client->state() != gloox::StateDisconnected) {
        TPN_LOG(TPN_INFO, "Still connected to XMPP server. Disconnecting...");
        _client->disconnect();
        return true;
    }
    TPN_LOG(TPN_INFO, "Disconnected from XMPP.");
    // A disconnection asked for while the registration ended wins over the login that was due.
    const bool continueWithLogin = _registrationDone && !_userDisconnect;
    cleanupAfterDisconnect(continueWithLogin);
    // Cleared so that a later disconnect does not start another login.
    _registrationDone = false;
    if (continueWithLogin) {
        loginAfterRegistration();
        return true;
    }
    return false;
}

// Sends a whitespace ping once more than kKeepAliveIntervalMs has passed since the last ping or
// since onConnect.
void AccountManagerGlooxImpl::keepAlive()
{
    if (!_client || !_connected)
        return;
    const uint64_t now = _clock.NowMs();
    if (now - _lastKeepAliveTick > kKeepAliveIntervalMs) {
        _client->whitespacePing();
        _lastKeepAliveTick = now;
    }
}

// With keepRegistration set, the record is kept for loginAfterRegistration and no callback is
// made, because the login that follows continues the same request.
void AccountManagerGlooxImpl::cleanupAfterDisconnect(bool keepRegistration)
{
    _pendingRequest = NoRequest;
    if (!keepRegistration)
        _registrationRecord.reset();
    if (_client)
        XMPP_CHECK(_client->state() == gloox::StateDisconnected, "_client->state() == StateDisconnected");
    replaceClient(nullptr);
    _connected = false;
    if (!_disconnectReported)
        TPN_LOG(TPN_ERROR, "XMPP Disconnected for unknown reason.");
    // A user request overrides any reason that onDisconnect set.
    if (_userDisconnect)
        _reason = XMPP_DISCONNECT_USER_REQUEST;
    if (keepRegistration) {
        TPN_LOG(TPN_INFO, "Ignoring internal registration disconnect.");
        return;
    }
    TPN_LOG(TPN_INFO, "Reporting disconnect through callback.");
    _callbacks->OnDisconnected(_reason);
}

void AccountManagerGlooxImpl::Disconnect()
{
    _userDisconnect = true;
    if (_client) {
        // Connecting counts as connected: Poll reports the end once.
        if (_client->state() != gloox::StateDisconnected)
            _client->disconnect();
        return;
    }
    // With no client there is nothing to close, so the end is reported at once.
    _reason = XMPP_DISCONNECT_USER_REQUEST;
    _callbacks->OnDisconnected(XMPP_DISCONNECT_USER_REQUEST);
}

// callbacks is used without null checks throughout, so it must not be null.
std::unique_ptr<AccountManagerGlooxImpl> CreateAccountManager(ConfigManager& config,
                                                              AccountManagerCallbacks* callbacks,
                                                              const TickClock& clock)
{
    return std::make_unique<AccountManagerGlooxImpl>(config, callbacks, clock);
}
