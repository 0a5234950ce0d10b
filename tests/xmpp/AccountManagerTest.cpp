// The account manager against the live prosody of the test fixture, and
// against stand-in listeners for what a real server does not do on demand.
#include <gtest/gtest.h>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/iq.h>
#include <gloox/iqhandler.h>
#include <gloox/softwareversion.h>

#include <functional>
#include <string>
#include <vector>

#include "TcpRelay.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/UserFolders.h"
#include "XmppTestSupport.h"
#include "support/LogCapture.h"

namespace xmpp_test {
namespace {

using Events = std::vector<std::string>;

// Encodes standard Base64 with '=' padding, the form in which a PLAIN login sends its credentials,
// so the log can be searched for it. Each 3 bytes become 4 digits; a final 2 bytes give 3 digits
// and one '=', and a final single byte gives 2 digits and "==".
std::string Base64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        // Bytes past the end count as zero, so a lone final byte b packs as b << 16.
        const unsigned value = (static_cast<unsigned char>(bytes[at]) << 16) |
                               (at + 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + 1]) << 8 : 0) |
                               (at + 2 < bytes.size() ? static_cast<unsigned char>(bytes[at + 2]) : 0);
        text += kDigits[(value >> 18) & 63];
        text += kDigits[(value >> 12) & 63];
        text += at + 1 < bytes.size() ? kDigits[(value >> 6) & 63] : '=';
        text += at + 2 < bytes.size() ? kDigits[value & 63] : '=';
    }
    return text;
}

// Logs in `account` and expects exactly one OnLoggedIn.
void ExpectLogin(ManagerUnderTest& session, const std::string& account, const std::string& password)
{
    // Events are cleared first so only this login's events count.
    session.callbacks.Clear();
    session.manager->Login(account.c_str(), password.c_str());
    // ASSERT in a void helper returns only from the helper, and the calling test goes on.
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"LoggedIn"}, session.callbacks.Events()) << account;
}

// These three helpers each start from default settings and change one field, so a case differs
// from the fixture's server in only that way.
XmppSettings OnPort(int port)
{
    XmppSettings settings;
    settings.port = port;
    return settings;
}

XmppSettings OnServer(const char* serverName)
{
    XmppSettings settings;
    settings.serverName = serverName;
    return settings;
}

XmppSettings OnDomain(const char* domain)
{
    XmppSettings settings;
    settings.domain = domain;
    return settings;
}

// A fresh account logged in through a relay, its events cleared.
struct RelayedSession {
    // The relay forwards to the live server's port, and the session connects through it, so a test
    // can cut the link or read what the client sent.
    RelayedSession() : relay(static_cast<uint16_t>(Prosody().port))
    {
        const std::string account = FreshAccountName();
        RegisterAccount(account, "pw");
        session = std::make_unique<ManagerUnderTest>(OnPort(relay.Port()));
        ExpectLogin(*session, account, "pw");
        // ExpectLogin cleared before logging in; this clears the LoggedIn event it left behind.
        session->callbacks.Clear();
    }

    // Declared before session, so the relay is built first and destroyed last, outliving the
    // connection through it.
    TcpRelay relay;
    std::unique_ptr<ManagerUnderTest> session;
};

// The reason a fresh manager reports after `start`, which gets the name of
// an account registered with the password "pw".
struct ReasonCase {
    const char* name;
    int reason;
    std::function<void(AccountManager&, const std::string&)> start;
    // By default the case uses unchanged settings and the fixture's own server.
    std::function<XmppSettings()> settings = [] { return XmppSettings(); };
};

class DisconnectReason : public testing::TestWithParam<ReasonCase> {};

TEST_P(DisconnectReason, IsReportedOnceThroughPoll)
{
    const std::string account = FreshAccountName();
    RegisterAccount(account, "pw");
    ManagerUnderTest session(GetParam().settings());
    GetParam().start(*session.manager, account);
    ASSERT_TRUE(session.PollUntilEnded());
    // Five more rounds after the end would catch any second report; exactly one event is expected.
    session.PollRounds(5);
    EXPECT_EQ(Events{"Disconnected " + std::to_string(GetParam().reason)}, session.callbacks.Events());
}

void LogIn(AccountManager& manager, const std::string& account)
{
    manager.Login(account.c_str(), "pw");
}

void RegisterFresh(AccountManager& manager, const std::string&)
{
    // The account registered by the test is ignored here, and a fresh name is registered instead.
    manager.LoginWithNewAccount(FreshAccountName().c_str(), "pw", nullptr);
}

// NothingListening converts the closed port from network byte order. UnknownHost uses a name under
// .invalid, which DNS never resolves. RegistrationForbidden uses a fixture domain that refuses
// registration.
const ReasonCase kReasonCases[] = {
    {"NothingListening", XMPP_DISCONNECT_SERVER_UNREACHABLE, LogIn,
     [] { return OnPort(ntohs(tpn_test::closedLoopbackAddress().sin_port)); }},
    {"UnknownHost", XMPP_DISCONNECT_NO_NETWORK, LogIn, [] { return OnServer("xmpp.nowhere.invalid"); }},
    {"WrongPassword", XMPP_DISCONNECT_AUTHENTICATION_FAILED,
     [](AccountManager& m, const std::string& account) { m.Login(account.c_str(), "wrong"); }},
    {"NameTaken", XMPP_DISCONNECT_ACCOUNT_EXISTS,
     [](AccountManager& m, const std::string& account) { m.LoginWithNewAccount(account.c_str(), "other", nullptr); }},
    {"EmptyRegistrationPassword", XMPP_DISCONNECT_REGISTRATION_FAILED,
     [](AccountManager& m, const std::string&) { m.LoginWithNewAccount(FreshAccountName().c_str(), "", nullptr); }},
    {"InvalidRegistrationName", XMPP_DISCONNECT_REGISTRATION_FAILED,
     [](AccountManager& m, const std::string&) { m.LoginWithNewAccount("no@name", "pw", nullptr); }},
    {"RegistrationForbidden", XMPP_DISCONNECT_REGISTRATION_FORBIDDEN, RegisterFresh,
     [] { return OnDomain("closed.localhost"); }},
    {"EmptyPassword", XMPP_DISCONNECT_AUTHENTICATION_FAILED,
     [](AccountManager& m, const std::string& account) { m.Login(account.c_str(), ""); }},
    {"EmptyUserName", XMPP_DISCONNECT_AUTHENTICATION_FAILED,
     [](AccountManager& m, const std::string&) { m.Login("", "pw"); }},
    {"UserRequestWhileConnecting", XMPP_DISCONNECT_USER_REQUEST,
     [](AccountManager& m, const std::string& account) {
         // Disconnect comes right after Login, before any poll, so it reaches the manager while it
         // is still connecting.
         m.Login(account.c_str(), "pw");
         m.Disconnect();
     }},
};

// Each instance is named after the case's name field, so the names in the table must be unique and
// valid test names.
INSTANTIATE_TEST_SUITE_P(Live, DisconnectReason, testing::ValuesIn(kReasonCases),
                         [](const testing::TestParamInfo<ReasonCase>& info) { return info.param.name; });

// Pins the whole mapping from gloox connection errors to reported reasons, and the registration
// outcomes, so any change to either table shows up here.
TEST(AccountManager, ReasonTableFollowsTheErrorNames)
{
    const struct {
        gloox::ConnectionError error;
        int reason;
    } cases[] = {
        {gloox::ConnNoError, 0},           {gloox::ConnStreamError, 7},      {gloox::ConnStreamVersionError, 0},
        {gloox::ConnStreamClosed, 0},      {gloox::ConnProxyAuthRequired, 1}, {gloox::ConnProxyAuthFailed, 1},
        {gloox::ConnProxyNoSupportedAuth, 0}, {gloox::ConnIoError, 7},     {gloox::ConnParseError, 0},
        {gloox::ConnConnectionRefused, 1}, {gloox::ConnDnsError, 2},       {gloox::ConnOutOfMemory, 0},
        {gloox::ConnNoSupportedAuth, 0},   {gloox::ConnTlsFailed, 1},      {gloox::ConnTlsNotAvailable, 1},
        {gloox::ConnCompressionFailed, 0}, {gloox::ConnAuthenticationFailed, 3},
        {gloox::ConnUserDisconnected, 0},  {gloox::ConnNotConnected, 2},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.reason, AccountManagerGlooxImpl::ReasonForConnectionError(entry.error)) << entry.error;
    EXPECT_EQ(1, AccountManagerGlooxImpl::OutcomeForRegistrationResult(gloox::RegistrationSuccess));
    EXPECT_EQ(2, AccountManagerGlooxImpl::OutcomeForRegistrationResult(gloox::RegistrationConflict));
    EXPECT_EQ(3, AccountManagerGlooxImpl::OutcomeForRegistrationResult(gloox::RegistrationForbidden));
    EXPECT_EQ(4, AccountManagerGlooxImpl::OutcomeForRegistrationResult(gloox::RegistrationNotAcceptable));
    EXPECT_EQ(4, AccountManagerGlooxImpl::OutcomeForRegistrationResult(gloox::RegistrationUnknownError));
}

// Stores the account password as the desktop program does: protected for
// this user (with its terminating zero), as hexadecimal text.
void StoreProtectedPassword(ConfigManager& config, const std::string& password)
{
    FileKeyDataProtector protector(UserConfigFolder() + "/protection.key");
    DataBlob blob;
    // size() + 1 takes the terminating zero into the protected bytes, as the stored form requires.
    ASSERT_EQ(0, protector.Protect(reinterpret_cast<const unsigned char*>(password.c_str()), password.size() + 1, blob));
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < blob.cbData; ++i) {
        // Each byte becomes two lowercase hex digits, such as 0x0a giving "0a". pair has room for
        // the two digits and the terminator.
        std::snprintf(pair, sizeof pair, "%.2x", blob.pbData[i]);
        hex += pair;
    }
    ASSERT_TRUE(config.Preferences().SetStringValue(u"Account Settings", TpnUtf16String(TpnUtf8String(hex))));
}

TEST(AccountManager, ConfiguredAccountLogsInWithTheStoredPassword)
{
    const std::string account = FreshAccountName();
    RegisterAccount(account, "stored-pw");
    ManagerUnderTest session;
    ConfigManager& config = session.home.Config();
    // Both the name and the protected password are stored before LoginWithConfiguredAccount reads
    // them.
    ASSERT_TRUE(config.Preferences().SetStringValue(u"Account Name", TpnUtf16String(TpnUtf8String(account))));
    StoreProtectedPassword(config, "stored-pw");
    session.manager->LoginWithConfiguredAccount();
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"LoggedIn"}, session.callbacks.Events());
}

TEST(AccountManager, ConfiguredAccountMissingIsAFailedLogin)
{
    tpn_test::LogCapture log;
    ManagerUnderTest session;
    session.manager->LoginWithConfiguredAccount();
    ASSERT_TRUE(session.PollUntilEnded());
    // With nothing configured, the empty name and password trip the login's assertions, and the
    // login ends as reason 3, the same reason as a failed authentication.
    EXPECT_EQ(Events{"Disconnected 3"}, session.callbacks.Events());
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("username && username[0]")));
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("password && password[0]")));
}

TEST(AccountManager, RelayResetIsALostConnection)
{
    RelayedSession relayed;
    TcpRelay& relay = relayed.relay;
    ManagerUnderTest& session = *relayed.session;
    // Cutting the relayed TCP link mid-session must report reason 7, the value the table gives I/O
    // and stream errors.
    relay.Reset();
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 7"}, session.callbacks.Events());
}

TEST(AccountManager, NonXmlAnswerIsOtherFailure)
{
    // The listener answers with HTTP instead of an XML stream, which ends with reason 0.
    ScriptedListener listener("HTTP/1.1 400 Bad Request\r\n\r\n<html>no</html>");
    ManagerUnderTest session(OnPort(listener.Port()));
    session.manager->Login("anna", "pw");
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 0"}, session.callbacks.Events());
}

TEST(AccountManager, DisconnectWhileIdleReportsAtOnceAndWhileConnectedThroughPoll)
{
    ManagerUnderTest session;
    // With no connection, Disconnect reports at once, with no Poll needed.
    session.manager->Disconnect();
    EXPECT_EQ(Events{"Disconnected 8"}, session.callbacks.Events());

    const std::string account = FreshAccountName();
    RegisterAccount(account, "pw");
    ExpectLogin(session, account, "pw");
    session.callbacks.Clear();
    session.manager->Disconnect();
    // While connected, nothing is reported until Poll handles the close.
    EXPECT_TRUE(session.callbacks.Events().empty());
    ASSERT_TRUE(session.PollUntilEnded());
    session.PollRounds(5);
    EXPECT_EQ(Events{"Disconnected 8"}, session.callbacks.Events());
}

TEST(AccountManager, RegistrationLogsInOnceWithTheNewAccount)
{
    tpn_test::LogCapture log;
    ManagerUnderTest session;
    const std::string account = FreshAccountName();
    session.manager->LoginWithNewAccount(account.c_str(), "pw", nullptr);
    ASSERT_TRUE(session.PollUntilEnded());
    // Twenty extra rounds show that the disconnect and reconnect inside registration raise no
    // second LoggedIn.
    session.PollRounds(20);
    EXPECT_EQ(Events{"LoggedIn"}, session.callbacks.Events());
    EXPECT_EQ(0x7f000001u, session.callbacks.LastAddress().address);
    EXPECT_NE(0, session.callbacks.LastAddress().port);
    EXPECT_TRUE(log.Has("Ignoring internal registration disconnect."));
    EXPECT_TRUE(log.Has("Received Data form for registrartion. This is unexpected."));
    // Exactly one "Fields: " line means the registration fields were logged once.
    EXPECT_EQ(1u, log.CountContaining("Fields: "));
}

TEST(AccountManager, RegistrationWithAnEmailStoresItBeforeTheLogin)
{
    ManagerUnderTest session;
    const std::string account = FreshAccountName();
    AccountAttributes attributes{account + "@mail.example", "Anna"};
    // The attributes go along with the registration, yet only one LoggedIn is reported; a store
    // made after the login is then reported as its own event.
    session.manager->LoginWithNewAccount(account.c_str(), "pw", &attributes);
    ASSERT_TRUE(session.PollUntilEnded());
    session.PollRounds(20);
    EXPECT_EQ(Events{"LoggedIn"}, session.callbacks.Events());
    // The login is finished: a later store is reported as a store.
    session.manager->StoreAccountAttributes(attributes);
    ASSERT_TRUE(session.PollUntil([&] { return session.callbacks.Events().size() == 2; }));
    EXPECT_EQ("StoreAccountAttributes 1", session.callbacks.Events()[1]);
}

TEST(AccountManager, InvalidNameIsRefusedWithoutAskingTheServer)
{
    tpn_test::LogCapture log;
    ManagerUnderTest session;
    session.manager->LoginWithNewAccount("two words", "pw", nullptr);
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 5"}, session.callbacks.Events());
    // No log line holds a username element with this name, which shows no registration request was
    // sent.
    EXPECT_EQ(0u, log.CountContaining("<username>two words</username>"));
}

TEST(AccountManager, NewAccountWithoutEmailIsNotLoggedInTwiceByALaterStore)
{
    ManagerUnderTest session;
    session.manager->LoginWithNewAccount(FreshAccountName().c_str(), "pw", nullptr);
    ASSERT_TRUE(session.PollUntilEnded());
    // Storing empty attributes after a registration without an email adds one store event and must
    // not log the account in again.
    session.manager->StoreAccountAttributes(AccountAttributes{"", ""});
    ASSERT_TRUE(session.PollUntil([&] { return session.callbacks.Events().size() == 2; }));
    session.PollRounds(10);
    EXPECT_EQ((Events{"LoggedIn", "StoreAccountAttributes 1"}), session.callbacks.Events());
}

TEST(AccountManager, TimeLimitsFollowTheInjectedClock)
{
    tpn_test::LogCapture log;
    // With an empty script the listener accepts and never answers, so only the time limit ends the
    // connect.
    ScriptedListener silent("");
    ManagerUnderTest session(OnPort(silent.Port()));
    session.manager->Login("anna", "pw");
    session.PollRounds(5);
    // Advancing exactly to the limit must not end the connect, and one millisecond more must, so
    // the check is strictly greater than the limit.
    session.clock.Advance(AccountManagerGlooxImpl::kConnectTimeoutMs);
    session.PollRounds(5);
    EXPECT_TRUE(session.callbacks.Events().empty()) << "not past the limit yet";
    session.clock.Advance(1);
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 0"}, session.callbacks.Events());
    EXPECT_EQ(1u, log.Count("Reached timeout while connecting to XMPP server. Disconnecting..."));
}

TEST(AccountManager, IdleSessionSendsOneSpaceEveryThirtySeconds)
{
    RelayedSession relayed;
    TcpRelay& relay = relayed.relay;
    ManagerUnderTest& session = *relayed.session;
    // These rounds let the login traffic settle before the byte count is taken as a baseline.
    session.PollRounds(20);
    const size_t before = relay.ClientBytes().size();
    session.clock.Advance(AccountManagerGlooxImpl::kKeepAliveIntervalMs);
    session.PollRounds(10);
    EXPECT_EQ(before, relay.ClientBytes().size()) << "not past the interval yet";
    session.clock.Advance(1);
    ASSERT_TRUE(session.PollUntil([&] { return relay.ClientBytes().size() > before; }));
    session.PollRounds(10);
    // The keep-alive is a single space byte and nothing else.
    EXPECT_EQ(" ", relay.ClientBytes().substr(before));
}

TEST(AccountManager, PasswordChange)
{
    const std::string account = FreshAccountName();
    RegisterAccount(account, "old");
    tpn_test::LogCapture log;
    {
        ManagerUnderTest session;
        ExpectLogin(session, account, "old");
        session.callbacks.Clear();
        session.manager->ChangePassword("");
        // The empty password is refused locally: the result 0 is there at once, with no poll and
        // no server round trip.
        EXPECT_EQ(Events{"PasswordChange 0"}, session.callbacks.Events());
        EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("newPassword && newPassword[0]")));
        // A private-use character fails the server's SASLprep: it refuses.
        session.callbacks.Clear();
        session.manager->ChangePassword("new\xee\x80\x80");
        ASSERT_TRUE(session.PollUntil([&] { return !session.callbacks.Events().empty(); }));
        EXPECT_EQ(Events{"PasswordChange 0"}, session.callbacks.Events());
        EXPECT_EQ(1u, log.CountContaining("Password change failed with error: "));
    }
    {
        ManagerUnderTest session;
        ExpectLogin(session, account, "old");
        session.callbacks.Clear();
        session.manager->ChangePassword("new");
        ASSERT_TRUE(session.PollUntil([&] { return !session.callbacks.Events().empty(); }));
        EXPECT_EQ(Events{"PasswordChange 1"}, session.callbacks.Events());
    }
    // A third session logging in with "new" proves the server kept the changed password.
    ManagerUnderTest session;
    ExpectLogin(session, account, "new");
}

TEST(AccountManager, DeletedAccountCannotLogInAgain)
{
    const std::string account = FreshAccountName();
    RegisterAccount(account, "pw");
    {
        ManagerUnderTest session;
        ExpectLogin(session, account, "pw");
        session.callbacks.Clear();
        session.manager->DeleteAccount();
        ASSERT_TRUE(session.PollUntil([&] { return session.callbacks.Events().size() == 2; }));
        EXPECT_EQ("DeleteAccount 1", session.callbacks.Events()[0]);
        // rfind with position 0 returns 0 only when the event starts with "Disconnected", whatever
        // reason follows.
        EXPECT_EQ(0u, session.callbacks.Events()[1].rfind("Disconnected", 0));
        // Poll returning false shows the session has ended once the account is deleted.
        EXPECT_FALSE(session.manager->Poll());
    }
    ManagerUnderTest session;
    session.manager->Login(account.c_str(), "pw");
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 3"}, session.callbacks.Events());
}

TEST(AccountManager, LoginOverALiveClientIsLoggedAndReplacesIt)
{
    tpn_test::LogCapture log;
    const std::string account = FreshAccountName();
    RegisterAccount(account, "pw");
    ManagerUnderTest session;
    ExpectLogin(session, account, "pw");
    session.callbacks.Clear();
    // A second login while the first client lives trips the "!_client" assertion, yet the new
    // login still succeeds.
    session.manager->LoginWithNewAccount(FreshAccountName().c_str(), "pw", nullptr);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("!_client")));
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"LoggedIn"}, session.callbacks.Events());
}

TEST(AccountManager, OperationsWithoutConnectionOnlyLog)
{
    tpn_test::LogCapture log;
    ManagerUnderTest session;
    session.manager->ChangePassword("pw");
    session.manager->DeleteAccount();
    session.manager->StoreAccountAttributes(AccountAttributes{"a@b", "A"});
    EXPECT_TRUE(session.callbacks.Events().empty());
    // Each of the three operations logs the same line once and reports no event.
    EXPECT_EQ(3u, log.Count("XMPP Operation was requested while there is no connection to the server."));
    EXPECT_FALSE(session.manager->Poll());
}

// The secrets of every exchange that carries one: registration, password
// change and a PLAIN login.
TEST(AccountManager, NoLogLineHoldsThePassword)
{
    tpn_test::LogCapture log;
    const std::string password = "Pw-" + FreshAccountName();
    const std::string changed = "Ch-" + FreshAccountName();
    // On this fixture domain the login uses PLAIN, which the mechanism line checked below
    // confirms.
    const XmppSettings plain = OnDomain("plain.localhost");
    const std::string account = FreshAccountName();
    {
        ManagerUnderTest session(plain);
        session.manager->LoginWithNewAccount(account.c_str(), password.c_str(), nullptr);
        ASSERT_TRUE(session.PollUntilEnded());
        ASSERT_EQ(Events{"LoggedIn"}, session.callbacks.Events());
        session.manager->ChangePassword(changed.c_str());
        ASSERT_TRUE(session.PollUntil([&] { return session.callbacks.Has("PasswordChange 1"); }));
    }
    ManagerUnderTest session(plain);
    ExpectLogin(session, account, changed);
    EXPECT_GT(log.CountContaining("mechanism='PLAIN'"), 0u) << "the login was to use PLAIN";
    // Registration and password change log the password element masked as ***.
    EXPECT_GT(log.CountContaining("<password>***</password>"), 0u);
    // PLAIN carries a zero byte, the name, a zero byte and the password, in Base64. Both passwords
    // are searched for in plain and in that encoded form.
    for (const std::string& secret : {password, changed, Base64(std::string("\0", 1) + account + '\0' + changed),
                                      Base64(std::string("\0", 1) + account + '\0' + password)})
        EXPECT_EQ(0u, log.CountContaining(secret)) << secret;
}

TEST(AccountManager, ExtraneousDisconnectionIsLoggedOnceAndKeepsTheFirstReason)
{
    tpn_test::LogCapture log;
    RelayedSession relayed;
    TcpRelay& relay = relayed.relay;
    ManagerUnderTest& session = *relayed.session;
    // onDisconnect is called directly: the first reason (stream error, reported as 7) is kept, and
    // the second is only logged as extraneous.
    session.manager->onDisconnect(gloox::ConnStreamError);
    session.manager->onDisconnect(gloox::ConnAuthenticationFailed);
    // Cutting the link ends the session, and Poll then reports the reason kept from the first
    // call.
    relay.Reset();
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 7"}, session.callbacks.Events());
    EXPECT_EQ(1u, log.Count("Received extraneous XMPP disconnected notification for " +
                            std::to_string(gloox::ConnAuthenticationFailed)));
}

TEST(AccountManager, DestructorClosesTheStreamWithoutAReport)
{
    RelayedSession relayed;
    TcpRelay& relay = relayed.relay;
    ManagerUnderTest& session = *relayed.session;
    // Destroying the manager closes the stream but raises no Disconnected event.
    session.manager.reset();
    EXPECT_TRUE(session.callbacks.Events().empty());
    // The relay passes the bytes on in a thread of its own.
    EXPECT_TRUE(WaitUntil([&] { return relay.ClientBytes().find("</stream:stream>") != std::string::npos; }));
}

// Another client of the server asks the manager's own address for its software version.
class VersionAsker : public gloox::ConnectionListener, public gloox::IqHandler {
public:
    // Connects to the live server on loopback, with TLS and roster turned off, so only the iq
    // exchange matters.
    VersionAsker(const std::string& account, const std::string& password)
        : _client(gloox::JID(account + "@localhost/Asker"), password, Prosody().port)
    {
        _client.setServer("127.0.0.1");
        _client.setTls(gloox::TLSDisabled);
        _client.disableRoster();
        _client.registerConnectionListener(this);
        // Registering the extension lets gloox parse incoming version answers into SoftwareVersion
        // objects for handleIqID.
        _client.registerStanzaExtension(new gloox::SoftwareVersion());
        // connect(false) returns without blocking; the connection then advances only through Poll.
        _client.connect(false);
    }
    void Ask(const gloox::JID& target)
    {
        gloox::IQ iq(gloox::IQ::Get, target);
        iq.addExtension(new gloox::SoftwareVersion());
        // The context 1 routes the reply to handleIqID, not handleIq.
        _client.send(iq, this, 1);
    }
    void Poll() { _client.recv(100); }

    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError) override {}
    bool onTLSConnect(const gloox::CertInfo&) override { return false; }
    bool handleIq(const gloox::IQ&) override { return false; }
    void handleIqID(const gloox::IQ& iq, int) override
    {
        if (const auto* version = iq.findExtension<gloox::SoftwareVersion>(gloox::ExtVersion)) {
            name = version->name();
            number = version->version();
        }
        // answered is set on any reply, including an error that carries no version. name and
        // number then stay empty and the checks below fail.
        answered = true;
    }

    bool connected = false;
    bool answered = false;
    std::string name;
    std::string number;

private:
    gloox::Client _client;
};

TEST(AccountManager, AnswersVersionQueries)
{
    const std::string account = FreshAccountName();
    const std::string asker = FreshAccountName();
    RegisterAccount(account, "pw");
    RegisterAccount(asker, "pw");
    ManagerUnderTest session;
    ExpectLogin(session, account, "pw");
    VersionAsker other(asker, "pw");
    // Both the manager and the asker are polled in one loop, so the two clients advance on a
    // single thread.
    ASSERT_TRUE(session.PollUntil([&] {
        other.Poll();
        return other.connected;
    }));
    // The resource "Home" is the one the manager's own session is expected to use.
    other.Ask(gloox::JID(account + "@localhost/Home"));
    ASSERT_TRUE(session.PollUntil([&] {
        other.Poll();
        return other.answered;
    }));
    EXPECT_EQ("VizirivoZivav", other.name);
    EXPECT_EQ("920", other.number);
}

} // namespace
} // namespace xmpp_test
