/*
 * Tests ClientConnection against a local TlsTestServer in several ways: plain TCP when no CA file
 * is set, TLS with name and chain checks when one is, client certificates, failure paths, and
 * handing the session and socket to a new owner. SetUp makes a test root authority and a client
 * identity signed by it and writes them as PEM files into a temporary folder. TlsClient builds a
 * connection that trusts that CA, and ExpectEcho round-trips a message through an echo server. Log
 * lines are checked through LogCapture, so their exact text is part of what these tests pin.
 */
#include "network/ClientConnection.h"

#include "network/LoopbackSockets.h"
#include "network/SocketUtils.h"
#include "network/TestCertificates.h"
#include "network/TlsTestServer.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using tpn_test::KeyAndCertificate;
using tpn_test::LogCapture;
using tpn_test::TlsTestServer;

// The name the TLS client expects; server certificates are issued for it unless a test wants a
// mismatch.
constexpr const char* kServerName = "rdv.example.test";

TpnUtf16String utf16(const std::string& text)
{
    return TpnUtf16String(TpnUtf8String(text));
}

// how is empty for plain TCP and "using TLS" after a handshake, which gives the two forms of the
// established log line.
std::string established(const sockaddr_in& address, const char* how)
{
    return "Connection Established to (127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + ") " + how;
}

class ClientConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must succeed before any socket is created.
        ASSERT_TRUE(initializeWinsock());
        _authority = tpn_test::makeAuthority("Test Root CA");
        _clientIdentity = tpn_test::makeSignedCertificate(_authority, "peer.example.test");
        tpn_test::writeCertificatePem(CaFile(), _authority.certificate.get());
        tpn_test::writeCertificatePem(ChainFile(), _clientIdentity.certificate.get());
        tpn_test::writeKeyPem(KeyFile(), _clientIdentity.key.get());
    }

    std::string CaFile() const { return _folder.File("ca.pem"); }
    std::string ChainFile() const { return _folder.File("client-chain.pem"); }
    std::string KeyFile() const { return _folder.File("client-key.pem"); }

    // A connection to `server` that runs TLS against the test CA.
    std::unique_ptr<ClientConnection> TlsClient(const TlsTestServer& server,
                                                const std::string& expectedName = kServerName)
    {
        // The true flag makes Connect connect the socket itself; the test with the flag clear
        // shows the other path.
        auto connection = std::make_unique<ClientConnection>(server.Address(), tpn_test::newTcpSocket(),
                                                             true, expectedName);
        connection->SetTrustedCaFile(utf16(CaFile()));
        return connection;
    }

    // Sends a message and expects the echo server to send it back.
    static void ExpectEcho(ClientConnection& connection, const std::string& text)
    {
        // 5000 ms limits each direction, so a broken echo fails instead of hanging.
        ASSERT_EQ(TcpStringIO::kDone,
                  connection.WriteStringBlocking(static_cast<int>(text.size()), text.data(), 5000));
        std::string echoed;
        ASSERT_EQ(TcpStringIO::kDone, connection.ReadStringBlocking(5000, echoed, nullptr));
        EXPECT_EQ(text, echoed);
    }

    tpn_test::TemporaryFolder _folder;
    KeyAndCertificate _authority;
    KeyAndCertificate _clientIdentity;
};

TEST_F(ClientConnectionTest, WithoutCaFileTheConnectionIsPlainTcp)
{
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TcpEcho);
    int socket = tpn_test::newTcpSocket();
    {
        // Scoped so the destructor runs before the count below, which checks that the socket is
        // closed exactly once.
        ClientConnection connection(server.Address(), socket, true, kServerName);
        ASSERT_TRUE(connection.Connect(server.Address()));
        EXPECT_FALSE(connection.HasTlsSession());
        EXPECT_TRUE(log.Has(established(server.Address(), "")));
        ExpectEcho(connection, "<plain/>");
    }
    EXPECT_EQ(1u, log.Count("Close Socket " + std::to_string(socket)));
}

TEST_F(ClientConnectionTest, WithTheConnectFlagClearNothingIsConnectedAndNoHandshakeRuns)
{
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TcpEcho);
    // The socket is connected beforehand. With the flag false, Connect does not connect again and
    // runs no handshake, even though a CA file is set.
    int connected = tpn_test::connectTo(server.Address());
    ASSERT_NE(-1, connected);
    ClientConnection connection(server.Address(), connected, false, kServerName);
    connection.SetTrustedCaFile(utf16(CaFile()));
    ASSERT_TRUE(connection.Connect(server.Address()));
    EXPECT_FALSE(connection.HasTlsSession());
    EXPECT_TRUE(log.Has(established(server.Address(), "")));
    ExpectEcho(connection, "<already-connected/>");
}

TEST_F(ClientConnectionTest, RefusedConnectionIsLoggedAndKeepsTheSocket)
{
    LogCapture log;
    sockaddr_in address = tpn_test::closedLoopbackAddress();
    int socket = tpn_test::newTcpSocket();
    ClientConnection connection(address, socket, true, kServerName);
    // The refusal is logged with the numeric ECONNREFUSED, and the socket stays with the
    // connection rather than being closed.
    EXPECT_FALSE(connection.Connect(address));
    EXPECT_EQ(1u, log.Count("Error in connect( 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                            " ): " + std::to_string(ECONNREFUSED)));
    EXPECT_EQ(socket, connection.GetSocket());
}

struct NameCase {
    const char* name;
    const char* certificateName;
    const char* expectedName;
};

class ClientConnectionNameTest : public ClientConnectionTest,
                                 public ::testing::WithParamInterface<NameCase> {};

// Names are compared without regard to case: a certificate in capitals and a configured name in
// mixed case both pass with no Mismatch line. Subject and issuer come back as written in the
// certificates.
TEST_P(ClientConnectionNameTest, NamesThatDifferOnlyInCaseMatch)
{
    const NameCase& c = GetParam();
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(_authority, c.certificateName);
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TlsEcho, &identity);
    auto connection = TlsClient(server, c.expectedName);
    ASSERT_TRUE(connection->Connect(server.Address()));
    EXPECT_TRUE(connection->HasTlsSession());
    EXPECT_EQ(c.certificateName, connection->GetPeerSubjectName());
    EXPECT_EQ("Test Root CA", connection->GetPeerIssuerName());
    EXPECT_TRUE(log.Has(std::string("TLS - Remote Peer Certificate Name : ") + c.certificateName));
    EXPECT_EQ(0u, log.CountContaining("Mismatch"));
    EXPECT_TRUE(log.Has(established(server.Address(), "using TLS")));
    ExpectEcho(*connection, "<over-tls/>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientConnectionNameTest,
    ::testing::Values(NameCase{"Same", "rdv.example.test", "rdv.example.test"},
                      NameCase{"CertificateInCapitals", "RDV.EXAMPLE.TEST", "rdv.example.test"},
                      NameCase{"ConfiguredNameInMixedCase", "rdv.example.test", "Rdv.Example.TEST"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(ClientConnectionTest, CertificateForAnotherNameFailsAndClosesTheSocket)
{
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(_authority, "other.example.test");
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TlsEcho, &identity);
    auto connection = TlsClient(server, "Rdv.Example.Test");
    EXPECT_FALSE(connection->Connect(server.Address()));
    // The mismatch is logged with the configured name as given and the certificate's name. The
    // connection then closes its socket (-1) and keeps no session.
    EXPECT_EQ(1u, log.Count("TLS - Remote Peer Certificate Name Mismatch - expected Rdv.Example.Test - "
                            "got other.example.test"));
    EXPECT_EQ(-1, connection->GetSocket());
    EXPECT_FALSE(connection->HasTlsSession());
}

TEST_F(ClientConnectionTest, CertificateFromAForeignAuthorityFailsAndClosesTheSocket)
{
    KeyAndCertificate foreign = tpn_test::makeAuthority("Foreign CA");
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(foreign, kServerName);
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TlsEcho, &identity);
    auto connection = TlsClient(server);
    EXPECT_FALSE(connection->Connect(server.Address()));
    // The verifier's text is copied into the log line.
    EXPECT_EQ(1u, log.Count("TLS - Certificate Verification Failed : unable to get local issuer certificate"));
    EXPECT_EQ(-1, connection->GetSocket());
}

struct ClientCertificateCase {
    const char* name;
    bool setKey;
    bool setChain;
    bool presented;
};

class ClientCertificateTest : public ClientConnectionTest,
                              public ::testing::WithParamInterface<ClientCertificateCase> {};

TEST_P(ClientCertificateTest, CertificateIsSentOnlyWithBothKeyAndChain)
{
    const ClientCertificateCase& c = GetParam();
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(_authority, kServerName);
    TlsTestServer server(TlsTestServer::Mode::TlsEcho, &identity, true);
    {
        auto connection = TlsClient(server);
        // An empty path counts as not set; with either file missing the handshake still completes,
        // but no certificate is presented.
        connection->SetCertificateFiles(utf16(c.setKey ? KeyFile() : ""),
                                        utf16(c.setChain ? ChainFile() : ""));
        ASSERT_TRUE(connection->Connect(server.Address()));
        ExpectEcho(*connection, "<hello/>");
    }
    // The connection is destroyed first, and the server is then asked what it saw.
    server.Finish();
    EXPECT_TRUE(server.HandshakeCompleted());
    EXPECT_EQ(c.presented, server.ClientPresentedCertificate());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientCertificateTest,
    ::testing::Values(ClientCertificateCase{"KeyAndChain", true, true, true},
                      ClientCertificateCase{"KeyOnly", true, false, false},
                      ClientCertificateCase{"ChainOnly", false, true, false},
                      ClientCertificateCase{"Neither", false, false, false}),
    [](const ::testing::TestParamInfo<ClientCertificateCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(ClientConnectionTest, UnreadableFilesFailTheHandshakeWithTheirText)
{
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(_authority, kServerName);
    std::string missing = _folder.File("missing.pem");
    struct FileCase {
        std::string ca, key, chain, expectedLog;
    };
    // Each case breaks one file: the log names that file, Connect fails and the socket ends up
    // closed (-1).
    const FileCase cases[] = {
        {missing, "", "", "ClientConnection::doTlsHandshake - Error loading trusted CA file " + missing},
        {CaFile(), KeyFile(), missing,
         "ClientConnection::doTlsHandshake - Error loading certificate chain file " + missing},
        {CaFile(), missing, ChainFile(),
         "ClientConnection::doTlsHandshake - Error loading private key file " + missing},
    };
    for (const FileCase& c : cases) {
        LogCapture log;
        TlsTestServer server(TlsTestServer::Mode::TcpSilent);
        ClientConnection connection(server.Address(), tpn_test::newTcpSocket(), true, kServerName);
        connection.SetTrustedCaFile(utf16(c.ca));
        connection.SetCertificateFiles(utf16(c.key), utf16(c.chain));
        EXPECT_FALSE(connection.Connect(server.Address()));
        EXPECT_EQ(1u, log.Count(c.expectedLog));
        EXPECT_EQ(-1, connection.GetSocket());
    }
}

TEST_F(ClientConnectionTest, ServerThatDoesNotSpeakTlsFailsWithTheLibraryErrors)
{
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TcpEcho); // sends our hello back
    auto connection = TlsClient(server);
    // At least one library error line is logged; how many is not fixed.
    EXPECT_FALSE(connection->Connect(server.Address()));
    EXPECT_GE(log.CountContaining("TLS Connection Establishment failed : "), 1u);
    EXPECT_EQ(-1, connection->GetSocket());
}

TEST_F(ClientConnectionTest, HandshakeEndsAtTheSocketTimeout)
{
    LogCapture log;
    TlsTestServer server(TlsTestServer::Mode::TcpSilent);
    int socket = tpn_test::newTcpSocket();
    // A 1 s receive timeout on the socket bounds the handshake with the silent server, and the log
    // reports it as 1000 ms.
    ASSERT_TRUE(setSocketReceiveTimeout(1, socket));
    ClientConnection connection(server.Address(), socket, true, kServerName);
    connection.SetTrustedCaFile(utf16(CaFile()));
    EXPECT_FALSE(connection.Connect(server.Address()));
    EXPECT_EQ(1u, log.Count("ClientConnection::doTlsHandshake - Handshake timed out after 1000 ms"));
    EXPECT_EQ(-1, connection.GetSocket());
}

// Polled every 50 ms, it asks to abort on the eleventh poll, so a read that keeps polling returns
// kAborted with Polls() at 11.
class CountingAbort : public TcpStringIO::AbortCallback {
public:
    int GetPollInterval() override { return 50; }
    bool ShouldAbort() override { return ++_polls > 10; }
    int Polls() const { return _polls; }

private:
    int _polls = 0;
};

TEST_F(ClientConnectionTest, SessionTicketDoesNotStopTheAbortCallbackFromBeingPolled)
{
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(_authority, kServerName);
    TlsTestServer server(TlsTestServer::Mode::TlsIdle, &identity);
    auto connection = TlsClient(server);
    ASSERT_TRUE(connection->Connect(server.Address()));
    CountingAbort abort;
    std::string text;
    // Were the ticket record to block the read inside the TLS library, it
    // would only return when the server gives up and closes (kPeerClosed).
    EXPECT_EQ(TcpStringIO::kAborted, connection->ReadStringBlocking(20000, text, &abort));
    // Ten false answers and then true on the eleventh poll.
    EXPECT_EQ(11, abort.Polls());
}

TEST_F(ClientConnectionTest, HandedOverSessionAndSocketAreLeftToTheirNewOwner)
{
    KeyAndCertificate identity = tpn_test::makeSignedCertificate(_authority, kServerName);
    TlsTestServer server(TlsTestServer::Mode::TlsEcho, &identity);
    auto connection = TlsClient(server);
    ASSERT_TRUE(connection->Connect(server.Address()));
    ExpectEcho(*connection, "before");
    // The session is handed over once: a second call returns null, and HasTlsSession turns false.
    SSL* session = connection->TakeTlsSession();
    ASSERT_NE(nullptr, session);
    EXPECT_FALSE(connection->HasTlsSession());
    EXPECT_EQ(nullptr, connection->TakeTlsSession());
    SSL_free(session); // sends no close-notify

    int socket = connection->GetSocket();
    // ForgetSocket returns the descriptor and drops it, so destroying the connection leaves it
    // open.
    EXPECT_EQ(socket, connection->ForgetSocket());
    EXPECT_EQ(-1, connection->GetSocket());
    connection.reset();
    // Still open: the connection no longer closed it.
    EXPECT_EQ(1, send(socket, "x", 1, MSG_NOSIGNAL));
    close(socket);
    server.Finish();
}

} // namespace
