// The registration dialogue of PeerProcessor against the stand-in server,
// scripted where the server must say something wrong, with a hand-driven
// client as the other side.
#include "RendezvousFixture.h"
#include "ServerTestClient.h"
#include "support/LogCapture.h"
#include "transport/SppManager.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rendezvous_test {
namespace {

using tpn_test::LogCapture;
using tpn_test::ServerTestClient;

// Logged once for each accept sent, so a count of two or more shows that a new registration pass
// began.
const char* const kAcceptSent = "Successfully sent rdv accept to RdV server ";
// Logged for each successful UDP probe, and a normal pass sends ten.
const char* const kProbeSent = "processRequestUdp sent successfully!";

class PeerProcessorTest : public RendezvousTest {
protected:
    std::unique_ptr<ServerTestClient> FakeClient()
    {
        // A hand-driven client on the server's TCP port, using the test CA file from the home
        // directory.
        auto client = std::make_unique<ServerTestClient>(_server->GetTcpPort(), _home.DataFile("ca.pem"));
        EXPECT_TRUE(client->Connected());
        return client;
    }

    // Bob asking the server for Anna, answering its UDP request unless the
    // server pairs without one.
    std::unique_ptr<ServerTestClient> FakeConnect(const char* mac = "02:00:00:00:00:0B", bool probes = true)
    {
        auto bob = FakeClient();
        // Sends a connect with NAT category 0x1011, connection id 777 and the given MAC address.
        EXPECT_TRUE(bob->SendConnect(kBob, kAnna, {"anna"}, 0x1011, 777, 60, mac));
        if (probes) {
            // Waits up to 10 s for the server's UDP request, then answers with probes that carry
            // its token.
            auto request = bob->ReadCommand(10000);
            EXPECT_TRUE(request && request->commandType == XML_COMMAND_REQUEST_UDP);
            if (request) {
                EXPECT_TRUE(bob->SendProbes(_server->GetUdpPort(), request->udpToken, false));
            }
        }
        return bob;
    }

    // Anna registered and waiting for a buddy.
    std::unique_ptr<DemoPeerProcessor> ServingAnna(const LogCapture& log, const std::string& mac = "02:00:00:00:00:0A")
    {
        // `MakePeer(true, …)` builds a serving peer, which counts as registered once its first
        // accept has been logged.
        auto anna = MakePeer(true, mac);
        EXPECT_TRUE(anna->Start());
        EXPECT_TRUE(Eventually([&] { return log.Count(kAcceptSent) >= 1; }));
        return anna;
    }

    LogCapture _log;
};

TEST_F(PeerProcessorTest, RdvAnsweringTheAcceptItselfIsHandledWithoutProbes)
{
    // With this script, the server sends the RDV without first asking for UDP, so neither side
    // probes.
    StartServer([](ServerOptions& options) { options.script.rdvWithoutUdp = true; });
    auto anna = ServingAnna(_log);
    auto bob = FakeConnect("02:00:00:00:00:0B", false);
    auto rendezVous = anna->WaitForRendezVous();
    ASSERT_TRUE(rendezVous);
    EXPECT_TRUE(rendezVous->IsMyRoleServer());
    EXPECT_EQ("Anna", rendezVous->GetPeer().screenName);
    EXPECT_EQ(777, rendezVous->GetConnectionId());
    EXPECT_EQ(1, rendezVous->GetTransportType());
    // The session key is 64 bytes long and must be the same as the one the hand-driven client
    // receives.
    EXPECT_EQ(64u, rendezVous->GetSessionKey().size());
    EXPECT_EQ(0u, _log.Count(kProbeSent));
    auto bobRdv = bob->ReadCommand(10000);
    ASSERT_TRUE(bobRdv);
    EXPECT_EQ(rendezVous->GetSessionKey(), bobRdv->sessionKey);
    anna->Stop();
}

TEST_F(PeerProcessorTest, ServingSideSendsTenProbesThenGetsItsRendezVous)
{
    StartServer();
    auto anna = ServingAnna(_log);
    auto bob = FakeConnect();
    auto rendezVous = anna->WaitForRendezVous();
    ASSERT_TRUE(rendezVous);
    EXPECT_EQ(10u, _log.Count(kProbeSent));
    EXPECT_TRUE(_log.Has("Successfully received response to  rdv accept command to RdV server "));
    EXPECT_EQ(1, rendezVous->GetTransportType());
    EXPECT_EQ(1, rendezVous->GetTraversalBehavior());
    // The client address in the rendezvous is the hand-driven client's UDP port on loopback,
    // compared after the byte-order conversions.
    EXPECT_EQ(bob->UdpPort(), ntohs(rendezVous->GetClientAddress().sin_port));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), rendezVous->GetClientAddress().sin_addr.s_addr);
    EXPECT_NE(-1, rendezVous->GetSocket());
    EXPECT_EQ(1u, _log.CountContaining(
                      "RdvMessage received. Connecting from NAT type 0x1011 to remote peer 0x7f000001 behind"));
    anna->Stop();
}

TEST_F(PeerProcessorTest, BrowsingSideSendsItsConnectionIdAndGetsItEchoed)
{
    StartServer();
    auto anna = FakeClient();
    // Here the hand-driven client plays the serving side, and the real peer, built with `false`,
    // does the browsing.
    ASSERT_TRUE(anna->SendAccept(kAnna, {"bob"}, 0x1011));
    auto request = anna->ReadCommand();
    ASSERT_TRUE(request);
    ASSERT_TRUE(anna->SendProbes(_server->GetUdpPort(), request->udpToken, true));
    auto bob = MakePeer(false, "02:00:00:00:00:0B");
    ASSERT_TRUE(bob->Start());
    auto rendezVous = bob->WaitForRendezVous();
    ASSERT_TRUE(rendezVous);
    EXPECT_FALSE(rendezVous->IsMyRoleServer());
    EXPECT_EQ("Anna", rendezVous->GetPeer().screenName);
    // The connection id the browsing peer sent comes back unchanged in its rendezvous.
    EXPECT_EQ(bob->GetConnectionId(), rendezVous->GetConnectionId());
    EXPECT_EQ(anna->UdpPort(), ntohs(rendezVous->GetServerAddress().sin_port));
    EXPECT_TRUE(_log.Has("Successfully sent rdv connect to RdV server "));
    bob->Stop();
}

TEST_F(PeerProcessorTest, RdvForAnotherScreenNameOrLetterCaseStartsANewRegistrationAfterThePause)
{
    // Both a different name and one that differs only in letter case count as a mismatch, so the
    // comparison is case-sensitive.
    for (const char* name : {"Carol", "anna"}) {
        _log.Clear();
        StartServer([name](ServerOptions& options) { options.script.rdvScreenName = name; });
        auto anna = ServingAnna(_log);
        auto bob = FakeConnect();
        EXPECT_TRUE(Eventually(
            [&] { return _log.CountContaining("Unexpected RdV message with screenName mismatch: ") == 1; }));
        // A second accept shows the registration started again, and a zero wait returns at once
        // with no rendezvous.
        EXPECT_TRUE(Eventually([&] { return _log.Count(kAcceptSent) >= 2; }));
        EXPECT_EQ(nullptr, anna->WaitForRendezVous(0));
        anna->Stop();
    }
}

TEST_F(PeerProcessorTest, SameLocalNetworkConnectsDirectlyWhateverTheServerChose)
{
    // The server picks relay transport 2, but both peers share one MAC address, so the peer
    // connects directly with transport 1.
    StartServer([](ServerOptions& options) { options.script.transportType = 2; });
    auto anna = ServingAnna(_log, "02:00:00:00:00:0C");
    auto bob = FakeConnect("02:00:00:00:00:0C");
    auto rendezVous = anna->WaitForRendezVous();
    ASSERT_TRUE(rendezVous);
    EXPECT_TRUE(_log.Has("Client-peer detected on the local network, connecting directly..."));
    EXPECT_EQ(1, rendezVous->GetTransportType());
    EXPECT_EQ(1, rendezVous->GetTraversalBehavior());
    EXPECT_EQ(0x1011, rendezVous->GetServerNatCategory());
    EXPECT_EQ(0x1011, rendezVous->GetClientNatCategory());
    EXPECT_EQ(bob->UdpPort(), ntohs(rendezVous->GetClientAddress().sin_port));
    anna->Stop();
}

TEST_F(PeerProcessorTest, TransportTwoTurnsTheServerConnectionIntoTheRelay)
{
    StartServer([](ServerOptions& options) { options.script.transportType = 2; });
    auto anna = ServingAnna(_log);
    auto bob = FakeConnect();
    auto rendezVous = anna->WaitForRendezVous();
    ASSERT_TRUE(rendezVous);
    EXPECT_EQ(2, rendezVous->GetTransportType());
    // The hand-driven client must first read its own RDV before it switches its connection to raw
    // relay mode.
    ASSERT_TRUE(bob->ReadCommand(10000));
    bob->EnterRelay();
    // The rendezvous holds the TCP socket to the server, now a raw relay.
    ASSERT_EQ(5, send(rendezVous->GetSocket(), "hello", 5, MSG_NOSIGNAL));
    EXPECT_EQ("hello", bob->ReadRaw(5));
    ASSERT_TRUE(bob->WriteRaw("back"));
    char answer[4] = {};
    // `MSG_WAITALL` waits until all four bytes have arrived.
    EXPECT_EQ(4, recv(rendezVous->GetSocket(), answer, sizeof(answer), MSG_WAITALL));
    EXPECT_EQ("back", std::string(answer, 4));
    // The next registration follows at once on a new connection, without the pause.
    EXPECT_TRUE(Eventually([&] { return _log.Count(kAcceptSent) >= 2; }, 4000));
    anna->Stop();
}

TEST_F(PeerProcessorTest, UnsupportedTransportTypesAreFailedRendezVous)
{
    // Transport types 0, 3 and the largest uint32 value are each rejected. Each time the pass
    // fails and registration starts again.
    for (uint32_t transport : {0u, 3u, 0xFFFFFFFFu}) {
        _log.Clear();
        StartServer([transport](ServerOptions& options) { options.script.transportType = transport; });
        auto anna = ServingAnna(_log);
        auto bob = FakeConnect();
        EXPECT_TRUE(
            Eventually([&] { return _log.CountContaining("RdV message with unsupported transport type") == 1; }));
        EXPECT_TRUE(Eventually([&] { return _log.Count(kAcceptSent) >= 2; }));
        EXPECT_EQ(nullptr, anna->WaitForRendezVous(0));
        anna->Stop();
    }
}

TEST_F(PeerProcessorTest, FinalAnswerThatIsNotXmlIsAFailedPassNotTheEndOfTheThread)
{
    // A final answer that is not XML fails the pass. The thread keeps registering until `Stop`,
    // and only then does `Process` return.
    StartServer([](ServerOptions& options) { options.script.finalAnswer = "this is not XML"; });
    auto anna = ServingAnna(_log);
    auto bob = FakeConnect();
    EXPECT_TRUE(Eventually([&] { return _log.Has("Fail to parse Xml message: this is not XML"); }));
    EXPECT_TRUE(Eventually([&] { return _log.Count(kAcceptSent) >= 2; }));
    anna->Stop();
    EXPECT_TRUE(_log.Has("PeerProcessor::Process() is returning"));
}

TEST_F(PeerProcessorTest, RdvOfAnotherTypeClosesTheConnectionAndRegistersAgainAtOnce)
{
    XmlCommand ack;
    ack.commandType = XML_COMMAND_ACK;
    XmlBuffer buffer;
    buffer.isText = true;
    // The ACK is serialized as text, and the last byte is dropped from the copy. `Rdv` below keeps
    // the full binary buffer instead.
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, ack));
    std::string text(reinterpret_cast<const char*>(buffer.data), buffer.size - 1);
    // The serialized buffer belongs to the caller and is freed with `delete[]`.
    delete[] buffer.data;
    StartServer([&](ServerOptions& options) { options.script.finalAnswer = text; });
    auto anna = ServingAnna(_log);
    auto bob = FakeConnect();
    EXPECT_TRUE(Eventually([&] { return _log.CountContaining("RdV message is of invalid type: ") == 1; }));
    EXPECT_TRUE(Eventually([&] { return _log.Count(kAcceptSent) >= 2; }, 4000));
    anna->Stop();
}

TEST_F(PeerProcessorTest, ShutdownDuringTheLongWaitForTheRdvEndsTheThread)
{
    StartServer();
    auto anna = ServingAnna(_log);
    // Ten probes mean the peer is in its long wait for the RDV, and that is when `Stop` is called.
    EXPECT_TRUE(Eventually([&] { return _log.Count(kProbeSent) == 10; }));
    anna->Stop();
    EXPECT_TRUE(_log.Has("PeerProcessor::Process() is returning"));
}

TEST_F(PeerProcessorTest, UnreachableServerIsRetriedAfterThePause)
{
    StartServer();
    uint16_t port = _server->GetTcpPort();
    // After the reset, nothing listens on the port, so each connect attempt fails and is logged.
    // Two logged errors show a retry.
    _server.reset(); // nothing listens there any more
    auto anna = std::make_unique<DemoPeerProcessor>(true, kAnna, kBob, "02:00:00:00:00:0A", 0x1011, port, 1);
    ASSERT_TRUE(anna->Start());
    EXPECT_TRUE(Eventually([&] { return _log.CountContaining("Error in connect( 127.0.0.1:") >= 2; }));
    anna->Stop();
}

// processRdvCommand and processRequestUdp on their own, without a server.
class RdvCommandTest : public RendezvousTest {
protected:
    std::string Rdv(uint32_t transportType)
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.sin_port = htons(4000);
        XmlCommand rdv;
        rdv.commandType = XML_COMMAND_RDV;
        rdv.aPeer = kAnna;
        const XmlSockAddr address(local);
        PeerProfile server(address, address, "02:00:00:00:00:01", 0x1011, 920);
        PeerProfile client(address, address, "02:00:00:00:00:02", 0x1011, 920);
        rdv.peerServerProfile = server.ToXmlString();
        rdv.peerClientProfile = client.ToXmlString();
        rdv.transportType = transportType;
        rdv.traversalBehavior = 1;
        XmlBuffer buffer;
        EXPECT_TRUE(TpnXml::SerializeToBuffer(buffer, rdv));
        // The whole serialized buffer is kept, including its last byte, unlike the text copies
        // above.
        std::string text(reinterpret_cast<const char*>(buffer.data), buffer.size);
        delete[] buffer.data;
        return text;
    }

    // A serving peer with server port 1 that never connects. It is used only to receive rendezvous
    // from the static calls below.
    DemoPeerProcessor _anna{true, kAnna, kBob, "02:00:00:00:00:01", 0x1011, 1, 1};
};

TEST_F(RdvCommandTest, UdpRendezVousOnAClosedUdpSocketIsAbandoned)
{
    LogCapture log;
    int tcpSocket = -1;
    int udpSocket = -1;
    // Transport 1 with no UDP socket logs the assertion, drops the message and delivers no
    // rendezvous. The call returns true here, where the relay case returns false.
    EXPECT_TRUE(PeerProcessor::processRdvCommand(Rdv(1), nullptr, &_anna, tcpSocket, udpSocket));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("udpSocket != _Port_INVALID_SOCKET")));
    EXPECT_TRUE(log.Has("RdV message dropped: the UDP socket was closed"));
    EXPECT_EQ(nullptr, _anna.WaitForRendezVous(0));
}

TEST_F(RdvCommandTest, RelayNeedsNoUdpSocketAndTakesTheTcpSocket)
{
    int sockets[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
    int tcpSocket = sockets[0];
    int udpSocket = -1;
    // The relay takes the TCP socket and sets the caller's variable to -1. The rendezvous now owns
    // the socket, and destroying it closes the socket, so the other end reads 0.
    EXPECT_FALSE(PeerProcessor::processRdvCommand(Rdv(2), nullptr, &_anna, tcpSocket, udpSocket));
    EXPECT_EQ(-1, tcpSocket);
    auto rendezVous = _anna.WaitForRendezVous(0);
    ASSERT_TRUE(rendezVous);
    EXPECT_EQ(sockets[0], rendezVous->GetSocket());
    rendezVous.reset(); // closes the socket it was given
    char byte;
    EXPECT_EQ(0, recv(sockets[1], &byte, 1, 0));
    close(sockets[1]);
}

TEST_F(RdvCommandTest, RendezVousForATransportWithoutConnectionFailsInsteadOfCrashing)
{
    SppManager manager;
    LogCapture log;
    sockaddr_in address{};
    PeerRendezVous rendezVous(kAnna, address, 0x1011, -1, address, 0x1011, nullptr, 1, true, 0, 3, "");
    SppConnection* connection = nullptr;
    // A transport type of 0 has no connection to make, so the call returns nonzero, leaves the
    // pointer null and logs the reason.
    EXPECT_NE(0, rendezVous.ConnectToPeer(&connection));
    EXPECT_EQ(nullptr, connection);
    EXPECT_TRUE(log.Has("PeerRendezVous::ConnectToPeer(): no connection for transport type 0"));
}

TEST_F(RdvCommandTest, FailedProbeClosesTheUdpSocketAndTheAnswerIsStillRead)
{
    LogCapture log;
    int sockets[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
    TcpStringIO connection(sockets[0]);
    TcpStringIO server(sockets[1]);
    std::string rdv = Rdv(1);
    // The RDV is written ahead on the server end so that it is waiting once the probing is over.
    ASSERT_EQ(TcpStringIO::kDone, server.WriteStringBlocking(static_cast<int>(rdv.size()), rdv.data(), 5000));
    XmlCommand request;
    request.commandType = XML_COMMAND_REQUEST_UDP;
    request.udpToken = "token";
    XmlBuffer buffer;
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, request));
    // The first answer is a UDP request carrying a token, which makes `processRequestUdp` send
    // probes.
    std::string firstAnswer(reinterpret_cast<const char*>(buffer.data), buffer.size);
    delete[] buffer.data;
    // UDP port 0 at the server: every send fails.
    DemoPeerProcessor anna(true, kAnna, kBob, "02:00:00:00:00:01", 0x1011, 1, 0);
    int udpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    std::string finalAnswer;
    // After the failed send, the UDP socket is closed and set to -1. Exactly one error is logged,
    // no success is logged, and the RDV is still read into `finalAnswer`.
    EXPECT_TRUE(processRequestUdp(connection, local, &anna, firstAnswer, udpSocket, finalAnswer));
    EXPECT_EQ(-1, udpSocket);
    EXPECT_EQ(1u, log.CountContaining("processRequestUdp: error in sendto(): "));
    EXPECT_EQ(0u, log.Count("processRequestUdp sent successfully!"));
    EXPECT_EQ(rdv, finalAnswer);
    close(sockets[0]);
    close(sockets[1]);
}

TEST_F(RdvCommandTest, FirstAnswerMustBeRdvOrRequestUdp)
{
    LogCapture log;
    int sockets[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
    TcpStringIO connection(sockets[0]);
    sockaddr_in local{};
    int udpSocket = -1;
    std::string finalAnswer = "old";
    // Text that does not parse as XML returns false and is logged.
    EXPECT_FALSE(processRequestUdp(connection, local, &_anna, "garbage", udpSocket, finalAnswer));
    EXPECT_TRUE(log.Has("Fail to parse Xml message: garbage"));

    XmlCommand ping;
    ping.commandType = XML_COMMAND_PING;
    XmlBuffer buffer;
    buffer.isText = true;
    ASSERT_TRUE(TpnXml::SerializeToBuffer(buffer, ping));
    std::string text(reinterpret_cast<const char*>(buffer.data), buffer.size - 1);
    delete[] buffer.data;
    // Valid XML that is neither a UDP request nor an RDV also returns false.
    EXPECT_FALSE(processRequestUdp(connection, local, &_anna, text, udpSocket, finalAnswer));
    EXPECT_TRUE(log.Has("Incorrect XML command (Expecting Request UDP: " + text));

    std::string rdv = Rdv(1);
    // An RDV as the first answer is accepted directly and copied into `finalAnswer`.
    EXPECT_TRUE(processRequestUdp(connection, local, &_anna, rdv, udpSocket, finalAnswer));
    EXPECT_EQ(rdv, finalAnswer);
    close(sockets[0]);
    close(sockets[1]);
}

} // namespace
} // namespace rendezvous_test
