// STARTTLS against the live prosody: the certificate is checked against the
// configured CA file alone, and any fault refuses the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmppTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"

namespace xmpp_test {
namespace {

using Events = std::vector<std::string>;
using tpn_test::ScopedEnvironment;

XmppSettings TlsSettings(const std::string& serverName, const std::string& caFile,
                         const std::string& domain = "tls.localhost")
{
    XmppSettings settings;
    settings.serverName = serverName;
    settings.domain = domain;
    settings.tlsEnabled = true;
    settings.caFile = caFile;
    return settings;
}

// Registers a fresh account on the TLS host and logs in with it again.
std::vector<std::string> RegisterAndLogIn(const XmppSettings& settings)
{
    ManagerUnderTest session(settings);
    session.manager->LoginWithNewAccount(FreshAccountName().c_str(), "pw", nullptr);
    EXPECT_TRUE(session.PollUntilEnded());
    session.PollRounds(5);
    return session.callbacks.Events();
}

TEST(AccountManagerTls, RightCaAndNameLogIn)
{
    tpn_test::LogCapture log;
    EXPECT_EQ(Events{"LoggedIn"}, RegisterAndLogIn(TlsSettings("localhost", ServerCaFile())));
    EXPECT_GT(log.CountContaining("TSL Info - status: 0\nissuer: Harness Demo CA\npeer: localhost\nprotocol: TLSv1."),
              0u);
    EXPECT_EQ(0u, log.CountContaining("**** TLS IS DISABLED"));
}

TEST(AccountManagerTls, NameCheckIsCaseInsensitive)
{
    EXPECT_EQ(Events{"LoggedIn"}, RegisterAndLogIn(TlsSettings("LocalHost", ServerCaFile())));
}

struct RefusalCase {
    const char* name;
    const char* serverName;
    bool foreignCa;
    int status;
    std::vector<std::string> errors;
};

class AccountManagerTlsRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(AccountManagerTlsRefusal, RefusesWithServerUnreachable)
{
    tpn_test::LogCapture log;
    // The right CA in OpenSSL's default store must not count.
    ScopedEnvironment defaultStore("SSL_CERT_FILE", ServerCaFile());
    const RefusalCase& refusal = GetParam();
    EXPECT_EQ(Events{"Disconnected 1"},
              RegisterAndLogIn(TlsSettings(refusal.serverName, refusal.foreignCa ? ForeignCaFile() : ServerCaFile())));
    EXPECT_EQ(1u, log.CountContaining("TSL Info - status: " + std::to_string(refusal.status) + "\n"));
    for (const std::string& error : refusal.errors)
        EXPECT_EQ(1u, log.Count(error)) << error;
    EXPECT_EQ(1u, log.CountContaining("TLS Failed. Server certificate is invalid (server: localhost, issuer: "));
    EXPECT_EQ(0u, log.CountContaining("jabber:iq:register'><username>"));
}

const RefusalCase kRefusals[] = {
    {"NameMismatch", "127.0.0.1", false, 32,
     {"Server name in the certificate (localhost) does not match hostname of the connection (127.0.0.1)"}},
    {"ForeignCa", "localhost", true, 3,
     {"Certificate does not chain to a trusted root.", "Certificate issuer is not known."}},
};

INSTANTIATE_TEST_SUITE_P(Certificates, AccountManagerTlsRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(AccountManagerTls, ServerWithoutStartTlsSeesNoLogin)
{
    const std::string account = FreshAccountName();
    RegisterAccount(account, "pw");
    tpn_test::LogCapture log;
    ManagerUnderTest session(TlsSettings("localhost", ServerCaFile(), "localhost"));
    session.manager->Login(account.c_str(), "pw");
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(Events{"Disconnected 1"}, session.callbacks.Events());
    EXPECT_EQ(0u, log.CountContaining("<auth"));
}

TEST(AccountManagerTls, TlsOffIsLoggedAsTwoErrors)
{
    tpn_test::LogCapture log;
    ManagerUnderTest session;
    session.manager->Login(FreshAccountName().c_str(), "pw");
    ASSERT_TRUE(session.PollUntilEnded());
    EXPECT_EQ(1u, log.Count("**** TLS IS DISABLED!!!! THIS SHOULD HAPPEN ONLY IN CASE OF TROUBLESHOOTING***."));
    EXPECT_EQ(1u, log.Count("**** CHANGE YOUR PASSORD ONCE TLS IS ENABLED AGAIN ***."));
}

TEST(AccountManagerTls, DestructorEndsAnEncryptedSession)
{
    ManagerUnderTest session(TlsSettings("localhost", ServerCaFile()));
    session.manager->LoginWithNewAccount(FreshAccountName().c_str(), "pw", nullptr);
    ASSERT_TRUE(session.PollUntilEnded());
    ASSERT_EQ(Events{"LoggedIn"}, session.callbacks.Events());
    session.callbacks.Clear();
    session.manager.reset();
    EXPECT_TRUE(session.callbacks.Events().empty());
}

} // namespace
} // namespace xmpp_test
