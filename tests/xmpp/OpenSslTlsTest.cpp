// The XMPP client's TLS layer against an in-memory OpenSSL server: what the
// certificate status says for each fault, the bytes both ways, and a handler
// that drops the session from inside its calls.
#include "xmpp/OpenSslTls.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <gloox/gloox.h>
#include <gloox/tlshandler.h>

#include "network/TestCertificates.h"
#include "support/TemporaryFolder.h"

namespace {

using tpn_test::KeyAndCertificate;

// Moves the validity window by whole days and signs again.
void setValidity(KeyAndCertificate& certificate, const KeyAndCertificate& signer, long fromDays, long toDays)
{
    X509_gmtime_adj(X509_getm_notBefore(certificate.certificate.get()), fromDays * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.certificate.get()), toDays * 24 * 3600);
    ASSERT_GT(X509_sign(certificate.certificate.get(), signer.key.get(), EVP_sha256()), 0);
}

// A TLS server in memory, presenting `leaf` (and `chain` after it).
class MemoryServer {
public:
    MemoryServer(const KeyAndCertificate& leaf, const std::vector<X509*>& chain, int maxVersion = 0)
    {
        _context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(_context, leaf.certificate.get());
        SSL_CTX_use_PrivateKey(_context, leaf.key.get());
        for (X509* extra : chain) {
            X509_up_ref(extra);
            SSL_CTX_add_extra_chain_cert(_context, extra);
        }
        if (maxVersion != 0) {
            SSL_CTX_set_min_proto_version(_context, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(_context, maxVersion);
            SSL_CTX_set_security_level(_context, 0);
        }
        _ssl = SSL_new(_context);
        _in = BIO_new(BIO_s_mem());
        _out = BIO_new(BIO_s_mem());
        SSL_set_bio(_ssl, _in, _out);
        SSL_set_accept_state(_ssl);
    }
    ~MemoryServer()
    {
        SSL_free(_ssl);
        SSL_CTX_free(_context);
    }

    // Takes the client's bytes and answers what the session has to say.
    std::string Receive(const std::string& bytes)
    {
        BIO_write(_in, bytes.data(), static_cast<int>(bytes.size()));
        if (!SSL_is_init_finished(_ssl))
            SSL_do_handshake(_ssl);
        if (SSL_is_init_finished(_ssl)) {
            char buffer[4096];
            int read;
            while ((read = SSL_read(_ssl, buffer, sizeof(buffer))) > 0)
                plain.append(buffer, static_cast<size_t>(read));
        }
        return Pending();
    }
    std::string Send(const std::string& text)
    {
        SSL_write(_ssl, text.data(), static_cast<int>(text.size()));
        return Pending();
    }

    std::string plain;

private:
    std::string Pending()
    {
        std::string bytes;
        char buffer[4096];
        int read;
        while ((read = BIO_read(_out, buffer, sizeof(buffer))) > 0)
            bytes.append(buffer, static_cast<size_t>(read));
        return bytes;
    }

    SSL_CTX* _context;
    SSL* _ssl;
    BIO* _in;
    BIO* _out;
};

// Plays the library's part: sends what the TLS layer encrypts to the server
// and records the rest.
class LibraryStandIn : public gloox::TLSHandler {
public:
    void handleEncryptedData(const gloox::TLSBase*, const std::string& data) override { toServer += data; }
    void handleDecryptedData(const gloox::TLSBase* base, const std::string& data) override
    {
        plain += data;
        if (dropOnData)
            const_cast<gloox::TLSBase*>(base)->cleanup();
    }
    void handleHandshakeResult(const gloox::TLSBase* base, bool success, gloox::CertInfo& info) override
    {
        ++results;
        succeeded = success;
        status = info.status;
        issuer = info.issuer;
        peer = info.server;
        protocol = info.protocol;
        // As the library does when it refuses the certificate or the handshake failed.
        if (!success || refuse)
            const_cast<gloox::TLSBase*>(base)->cleanup();
    }

    std::string toServer;
    std::string plain;
    int results = 0;
    bool succeeded = false;
    int status = -1;
    std::string issuer;
    std::string peer;
    std::string protocol;
    bool refuse = false;
    bool dropOnData = false;
};

// Runs the handshake between `client` and `server`, in bounded rounds.
void Handshake(OpenSslTls& client, LibraryStandIn& library, MemoryServer& server)
{
    ASSERT_TRUE(client.handshake());
    for (int round = 0; round < 10 && library.results == 0; ++round) {
        const std::string answer = server.Receive(library.toServer);
        library.toServer.clear();
        if (!answer.empty())
            client.decrypt(answer);
    }
    // The client's last flight; the server may answer it (session tickets).
    if (library.succeeded && !library.toServer.empty()) {
        const std::string answer = server.Receive(library.toServer);
        library.toServer.clear();
        if (!answer.empty())
            client.decrypt(answer);
    }
}

class OpenSslTlsTest : public testing::Test {
protected:
    OpenSslTlsTest()
        : _root(tpn_test::makeAuthority("Test Root")), _leaf(tpn_test::makeSignedCertificate(_root, "localhost"))
    {
        tpn_test::writeCertificatePem(_folder.File("root.pem"), _root.certificate.get());
    }

    std::unique_ptr<OpenSslTls> Client(const std::string& serverName = "localhost")
    {
        auto client = std::make_unique<OpenSslTls>(&_library, serverName);
        EXPECT_TRUE(client->init("", "", {_folder.File("root.pem")}));
        return client;
    }

    tpn_test::TemporaryFolder _folder;
    KeyAndCertificate _root;
    KeyAndCertificate _leaf;
    LibraryStandIn _library;
};

TEST_F(OpenSslTlsTest, TrustedServerGetsStatusZeroAndCarriesDataBothWays)
{
    auto client = Client();
    MemoryServer server(_leaf, {});
    Handshake(*client, _library, server);
    ASSERT_EQ(1, _library.results);
    EXPECT_TRUE(_library.succeeded);
    EXPECT_EQ(gloox::CertOk, _library.status);
    EXPECT_EQ("Test Root", _library.issuer);
    EXPECT_EQ("localhost", _library.peer);
    EXPECT_TRUE(_library.protocol == "TLSv1.3" || _library.protocol == "TLSv1.2") << _library.protocol;
    EXPECT_TRUE(client->isSecure());

    ASSERT_TRUE(client->encrypt("<stream:stream to='tls.localhost'>"));
    const std::string answer = server.Receive(_library.toServer);
    EXPECT_EQ("<stream:stream to='tls.localhost'>", server.plain);
    client->decrypt(answer + server.Send("<stream:features/>"));
    EXPECT_EQ("<stream:features/>", _library.plain);
}

struct StatusCase {
    const char* name;
    std::function<void(KeyAndCertificate& root, KeyAndCertificate& leaf, std::vector<KeyAndCertificate>& chain)> make;
    const char* serverName;
    int status;
};

class OpenSslTlsStatus : public OpenSslTlsTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(OpenSslTlsStatus, EveryFaultHasItsBits)
{
    std::vector<KeyAndCertificate> chain;
    GetParam().make(_root, _leaf, chain);
    std::vector<X509*> extra;
    for (const KeyAndCertificate& link : chain)
        extra.push_back(link.certificate.get());
    auto client = Client(GetParam().serverName);
    MemoryServer server(_leaf, extra);
    Handshake(*client, _library, server);
    ASSERT_EQ(1, _library.results);
    EXPECT_TRUE(_library.succeeded) << "the handshake completes; the handler judges";
    EXPECT_EQ(GetParam().status, _library.status);
}

const StatusCase kStatusCases[] = {
    {"Expired", [](auto& root, auto& leaf, auto&) { setValidity(leaf, root, -10, -1); }, "localhost",
     gloox::CertInvalid | gloox::CertExpired},
    {"NotYetValid", [](auto& root, auto& leaf, auto&) { setValidity(leaf, root, 1, 10); }, "localhost",
     gloox::CertInvalid | gloox::CertNotActive},
    {"UnknownIssuer",
     [](auto&, auto& leaf, auto&) {
         const KeyAndCertificate stranger = tpn_test::makeAuthority("Stranger Root");
         leaf = tpn_test::makeSignedCertificate(stranger, "localhost");
     },
     "localhost", gloox::CertInvalid | gloox::CertSignerUnknown},
    // Found by name in the store, but its key did not sign: the chain fails.
    {"StrangerWithTheRootsName",
     [](auto&, auto& leaf, auto&) {
         const KeyAndCertificate stranger = tpn_test::makeAuthority("Test Root");
         leaf = tpn_test::makeSignedCertificate(stranger, "localhost");
     },
     "localhost", gloox::CertInvalid},
    {"SelfSigned", [](auto&, auto& leaf, auto&) { leaf = tpn_test::makeAuthority("localhost"); }, "localhost",
     gloox::CertInvalid | gloox::CertSignerUnknown},
    {"SignerIsNoCa",
     [](auto& root, auto& leaf, auto& chain) {
         chain.push_back(tpn_test::makeSignedCertificate(root, "Not A CA"));
         leaf = tpn_test::makeSignedCertificate(chain.back(), "localhost");
     },
     "localhost", gloox::CertInvalid | gloox::CertSignerNotCa},
    {"OtherName", [](auto&, auto&, auto&) {}, "xmpp.example", gloox::CertWrongPeer},
    {"NameIgnoresCase", [](auto&, auto&, auto&) {}, "LOCALHOST", gloox::CertOk},
    {"IpLiteralIsNoHostName", [](auto&, auto&, auto&) {}, "127.0.0.1", gloox::CertWrongPeer},
};

INSTANTIATE_TEST_SUITE_P(Certificates, OpenSslTlsStatus, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(OpenSslTlsTest, SystemStoreIsNotTrusted)
{
    // The server's own root sits in OpenSSL's default store; the configured file holds another.
    tpn_test::writeCertificatePem(_folder.File("served-root.pem"), _root.certificate.get());
    ::setenv("SSL_CERT_FILE", _folder.File("served-root.pem").c_str(), 1);
    const KeyAndCertificate other = tpn_test::makeAuthority("Other Root");
    tpn_test::writeCertificatePem(_folder.File("root.pem"), other.certificate.get());
    auto client = Client();
    MemoryServer server(_leaf, {});
    Handshake(*client, _library, server);
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(gloox::CertInvalid | gloox::CertSignerUnknown, _library.status);
}

TEST_F(OpenSslTlsTest, OldProtocolFailsTheHandshake)
{
    auto client = Client();
    MemoryServer server(_leaf, {}, TLS1_1_VERSION);
    Handshake(*client, _library, server);
    ASSERT_EQ(1, _library.results);
    EXPECT_FALSE(_library.succeeded);
    EXPECT_FALSE(client->isSecure());
}

TEST_F(OpenSslTlsTest, GarbageFromTheServerFailsTheHandshake)
{
    auto client = Client();
    ASSERT_TRUE(client->handshake());
    client->decrypt("<stream:error><not-well-formed/></stream:error>");
    ASSERT_EQ(1, _library.results);
    EXPECT_FALSE(_library.succeeded);
    EXPECT_FALSE(client->encrypt("late"));
}

// The library refuses the certificate and frees the session from inside the
// result; what the server sends afterwards is not read.
TEST_F(OpenSslTlsTest, RefusalInsideTheResultLeavesNothingBehind)
{
    _library.refuse = true;
    auto client = Client();
    MemoryServer server(_leaf, {});
    ASSERT_TRUE(client->handshake());
    const std::string answer = server.Receive(_library.toServer);
    _library.toServer.clear();
    client->decrypt(answer);
    server.Receive(_library.toServer);
    client->decrypt(server.Send("<stream:features/>"));
    EXPECT_EQ(1, _library.results);
    EXPECT_FALSE(client->isSecure());
    EXPECT_TRUE(_library.plain.empty());
    EXPECT_EQ(-1, client->decrypt("more"));
}

TEST_F(OpenSslTlsTest, DropInsideDataDeliveryEndsTheSession)
{
    auto client = Client();
    MemoryServer server(_leaf, {});
    Handshake(*client, _library, server);
    ASSERT_TRUE(_library.succeeded);
    _library.dropOnData = true;
    client->decrypt(server.Send("<stream:error/>"));
    EXPECT_EQ("<stream:error/>", _library.plain);
    EXPECT_FALSE(client->isSecure());
    EXPECT_FALSE(client->encrypt("late"));
}

} // namespace
