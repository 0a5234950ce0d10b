// The stand-in server's parts that need no sockets: the transport table, the
// command line, the probe reader, the account list, the active-peer table
// and the demo certificates.
#include "AccountList.h"
#include "ActivePeerTable.h"
#include "DemoCertificates.h"
#include "ServerOptions.h"
#include "TransportTable.h"
#include "UdpProbe.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace {

// Each case gives a server and a client NAT category and the choice chooseTransport must return.
// The result depends on both values together: the server 0x2241 expects a direct path with the
// client 0x1011 but the relay with the client 0x1041.
TEST(TransportTableTest, ChoosesFromBothCategories)
{
    const TransportChoice direct{kTransportUdp, kTraversalDirect};
    const TransportChoice multiple{kTransportUdp, kTraversalMultiple};
    struct Case {
        uint32_t server, client;
        TransportChoice expected;
    };
    const Case cases[] = {
        // both cone, whatever their filters
        {0x1011, 0x1011, direct},
        {0x1041, 0x1041, direct},
        {0x1021, 0x1041, direct},
        // incrementing symmetric with a cone, either side
        {0x2111, 0x1041, multiple},
        {0x1011, 0x2141, multiple},
        // random symmetric with a cone that admits any port of a contacted address
        {0x2241, 0x1011, direct},
        {0x1021, 0x2211, direct},
        {0x2241, 0x1041, kRelayChoice},
        // both symmetric
        {0x2111, 0x2141, kRelayChoice},
        {0x2241, 0x2111, kRelayChoice},
        {0x2211, 0x2211, kRelayChoice},
        // unknown or failed tests
        {0, 0x1011, kRelayChoice},
        {0x1011, 2, kRelayChoice},
        {0xFFFF, 0x1011, kRelayChoice},
        {0x1001, 0x1011, kRelayChoice},
        {0x1031, 0x1011, kRelayChoice},
        {0x11011, 0x1011, kRelayChoice},
    };
    // Prints both values in hex so a failing case can be matched to its row.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, chooseTransport(c.server, c.client)) << std::hex << c.server << " " << c.client;
}

TEST(ServerOptionsTest, ReadsSettingsAndScriptedAnswers)
{
    ServerOptions options;
    std::string error;
    bool help = false;
    // The traversal value is the largest 32-bit unsigned number, so the parser must keep the full
    // unsigned range, and a transport of 0 must still count as a present value.
    ASSERT_TRUE(parseServerOptions({"--no-tls", "--listen", "0.0.0.0", "--tcp-port", "7000", "--udp-port", "7001",
                                    "--udp-wait-ms", "250", "--script-transport", "0", "--script-rdv-name",
                                    "ANNA", "--script-rdv-without-udp", "--script-traversal", "4294967295"},
                                   options, error, help))
        << error;
    EXPECT_FALSE(options.tls);
    EXPECT_EQ("0.0.0.0", options.listenAddress);
    EXPECT_EQ(7000, options.tcpPort);
    EXPECT_EQ(7001, options.udpPort);
    EXPECT_EQ(250, options.udpWaitMs);
    EXPECT_EQ(0u, options.script.transportType.value());
    EXPECT_EQ(0xFFFFFFFFu, options.script.traversalBehavior.value());
    EXPECT_EQ("ANNA", options.script.rdvScreenName.value());
    EXPECT_TRUE(options.script.rdvWithoutUdp);
    // An option left off the command line leaves its optional empty.
    EXPECT_FALSE(options.script.connectionId.has_value());
}

TEST(ServerOptionsTest, RefusesBadCommandLines)
{
    // Each row must fail with a non-empty error and with help unset. The rows cover a port above
    // 65535, a number with trailing letters, a negative wait, idle timeouts just outside both ends
    // of the accepted range, an unknown flag, --cert with no value, and no arguments at all, which
    // leaves TLS on with no certificate or key.
    const std::vector<std::vector<std::string>> bad = {
        {"--tcp-port", "70000", "--no-tls"},
        {"--tcp-port", "12x", "--no-tls"},
        {"--udp-wait-ms", "-1", "--no-tls"},
        {"--idle-timeout", "0", "--no-tls"},
        {"--idle-timeout", "2000001", "--no-tls"},
        {"--frobnicate", "--no-tls"},
        {"--no-tls", "--cert"},
        {}, // TLS without certificate and key
    };
    for (const auto& arguments : bad) {
        ServerOptions options;
        std::string error;
        bool help = false;
        EXPECT_FALSE(parseServerOptions(arguments, options, error, help));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(help);
    }
    ServerOptions options;
    std::string usage;
    bool help = false;
    // --help also returns false, but it sets help and puts the usage text into the string that
    // otherwise carries the error.
    EXPECT_FALSE(parseServerOptions({"--help"}, options, usage, help));
    EXPECT_TRUE(help);
    EXPECT_NE(std::string::npos, usage.find("--make-demo-certs"));
}

TEST(UdpProbeTest, ReadsTextWithOrWithoutItsZeroAndTheCompressedForm)
{
    UdpResponse sent;
    sent.udpToken = "0123abcd";
    sent.server = true;
    sent.profile = "<?xml version=\"1.0\"?><PeerProfile/>";
    // Both the text and the compressed forms are parsed back. For text, buffer.size includes a
    // trailing zero, so the probe is tried both at that length and one byte shorter.
    for (bool isText : {true, false}) {
        XmlBuffer buffer;
        buffer.isText = isText;
        ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, sent));
        // Takes ownership of the serializer's data so that it is freed with delete[] at the end of
        // each pass.
        std::unique_ptr<unsigned char[]> data(buffer.data);
        std::vector<size_t> lengths = {buffer.size};
        if (isText)
            lengths.push_back(buffer.size - 1); // without the trailing zero
        for (size_t length : lengths) {
            UdpResponse read;
            ASSERT_TRUE(parseUdpProbe(data.get(), length, read)) << isText << " " << length;
            EXPECT_EQ(sent.udpToken, read.udpToken);
            EXPECT_TRUE(read.server);
            EXPECT_EQ(sent.profile, read.profile);
        }
    }
}

TEST(UdpProbeTest, RefusesWhatIsNotAUdpResponse)
{
    XmlCommand command;
    XmlBuffer buffer;
    buffer.isText = true;
    // A well-formed message of another type must be refused, as must a short byte string, a single
    // zero byte and a zero length.
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, command));
    std::unique_ptr<unsigned char[]> data(buffer.data);
    UdpResponse read;
    EXPECT_FALSE(parseUdpProbe(data.get(), buffer.size, read));
    const unsigned char garbage[] = {0x1F, 0x8B, 0x00, 'x'};
    EXPECT_FALSE(parseUdpProbe(garbage, sizeof(garbage), read));
    const unsigned char zero[] = {0};
    EXPECT_FALSE(parseUdpProbe(zero, sizeof(zero), read));
    EXPECT_FALSE(parseUdpProbe(zero, 0, read));
}

TEST(AccountListTest, ChecksNamesWithoutCaseAndPasswordsExactly)
{
    tpn_test::TemporaryFolder folder;
    AccountList empty;
    // A list that never loaded a file accepts any name and password.
    EXPECT_TRUE(empty.Accepts("anyone", "anything"));

    // Checks that the file has a comment line, a blank line, a CRLF line ending and a password
    // containing colons. Only the first colon splits name from password, and the \r is not part of
    // the password. "bob:" gives an empty password that only an empty string matches.
    std::ofstream(folder.File("accounts")) << "# comment\n\nAnna:s3cret:with:colons\r\nbob:\n";
    AccountList accounts;
    std::string error;
    ASSERT_TRUE(accounts.Load(folder.File("accounts"), error)) << error;
    EXPECT_TRUE(accounts.Accepts("ANNA", "s3cret:with:colons"));
    EXPECT_FALSE(accounts.Accepts("anna", "S3CRET:with:colons"));
    EXPECT_TRUE(accounts.Accepts("bob", ""));
    EXPECT_FALSE(accounts.Accepts("carol", ""));

    // The second line has no colon, so the load fails, and the error must contain ":2:" with the
    // number of the offending line. A missing file must also fail.
    std::ofstream(folder.File("bad")) << "anna:x\nno colon here\n";
    AccountList bad;
    EXPECT_FALSE(bad.Load(folder.File("bad"), error));
    EXPECT_NE(std::string::npos, error.find(":2:"));
    EXPECT_FALSE(bad.Load(folder.File("missing"), error));
}

TEST(ActivePeerTableTest, KeepsAServingPeerListedForTheGraceAfterItsLastRegistration)
{
    using Clock = ActivePeerTable::Clock;
    // The grace period is 10 seconds.
    ActivePeerTable table(std::chrono::seconds(10));
    PeerState state;
    state.databaseRevision = 12;
    Peer anna("Anna", "Home");
    table.Begin(anna, state);
    // Peers that differ only in case are the same entry, so this second Begin raises that entry's
    // count to two. One End leaves a registration open, so the peer is still listed an hour later.
    table.Begin(Peer("anna", "home"), state); // the same peer, a second registration thread
    table.End(anna);
    auto later = Clock::now() + std::chrono::hours(1);
    ASSERT_EQ(1u, table.ListFor({"ANNA"}, later).size()) << "one registration is still open";
    EXPECT_EQ(12u, table.ListFor({"anna"}, later).front().peerState.databaseRevision);
    EXPECT_TRUE(table.ListFor({"bob"}, later).empty());

    // This End closes the last registration and starts the grace. The extra End is ignored. The
    // peer is listed at +5 s but not at +11 s, and that expired query removes the entry, so an
    // earlier time no longer finds it either.
    table.End(anna);
    table.End(anna); // more ends than begins change nothing
    EXPECT_EQ(1u, table.ListFor({"anna"}, Clock::now() + std::chrono::seconds(5)).size());
    EXPECT_TRUE(table.ListFor({"anna"}, Clock::now() + std::chrono::seconds(11)).empty());
    // Forgotten for good, even for an earlier clock.
    EXPECT_TRUE(table.ListFor({"anna"}, Clock::now()).empty());
}

TEST(DemoCertificatesTest, ServerCertificateChainsToTheCaWithTheGivenName)
{
    tpn_test::TemporaryFolder folder;
    std::string error;
    // The certificates must be written as ca.pem, server.pem and server-key.pem under the folder,
    // with the server certificate issued for the given host name.
    ASSERT_TRUE(makeDemoCertificates(folder.Path(), "rdv.example", error)) << error;

    FILE* caFile = std::fopen(folder.File("ca.pem").c_str(), "r");
    ASSERT_NE(nullptr, caFile);
    X509* ca = PEM_read_X509(caFile, nullptr, nullptr, nullptr);
    std::fclose(caFile);
    FILE* serverFile = std::fopen(folder.File("server.pem").c_str(), "r");
    ASSERT_NE(nullptr, serverFile);
    X509* server = PEM_read_X509(serverFile, nullptr, nullptr, nullptr);
    // A second read from the same FILE returns the next certificate, which must be a copy of the
    // CA appended after the server certificate.
    X509* chainedCa = PEM_read_X509(serverFile, nullptr, nullptr, nullptr);
    std::fclose(serverFile);
    ASSERT_TRUE(ca && server && chainedCa);
    EXPECT_EQ(0, X509_cmp(ca, chainedCa));
    EXPECT_EQ(1, X509_check_host(server, "rdv.example", 0, 0, nullptr));

    // The store holds only the CA and no intermediates are passed in, so verification succeeds
    // only if the server certificate is signed directly by that CA.
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    X509_STORE_CTX_init(context, store, server, nullptr);
    EXPECT_EQ(1, X509_verify_cert(context)) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    X509_free(ca);
    X509_free(server);
    X509_free(chainedCa);

    struct stat keyStat {};
    ASSERT_EQ(0, stat(folder.File("server-key.pem").c_str(), &keyStat));
    // The private key must be readable and writable by its owner only, with no group or other
    // bits.
    EXPECT_EQ(0600u, keyStat.st_mode & 0777);
    // A folder that cannot be made, under a file.
    EXPECT_FALSE(makeDemoCertificates(folder.File("ca.pem/sub"), "x", error));
    // find returning 0 means the error message must start with this text.
    EXPECT_EQ(0u, error.find("cannot create the folder ")) << error;
}

} // namespace
