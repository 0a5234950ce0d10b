// The stand-in connection server over real TLS on loopback, driven by
// clients that speak the peers' side of the dialogue.
#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "ServerTestClient.h"
#include "TransportTable.h"
#include "support/CommandOutput.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using tpn_test::ServerTestClient;

// The two identities the tests use: Anna serves, and Bob browses and asks for her.
const Peer kAnna("Anna", "Home");
const Peer kBob("Bob", "Laptop");

// Each test gets a fresh folder of demo certificates and a server of its own; the fixture builds
// clients that play either peer's part.
class ConnectionServerTest : public ::testing::Test {
protected:
    // Writes demo certificates for localhost, lets the test change the options before the server
    // is built, and starts it. ASSERT in a void helper only returns from the helper, so a failed
    // start leaves the test to go on with a server that is missing or not started.
    void StartServer(const std::function<void(ServerOptions&)>& adjust = {})
    {
        std::string error;
        ASSERT_TRUE(makeDemoCertificates(_folder.Path(), "localhost", error)) << error;
        ServerOptions options;
        options.certificateFile = _folder.File("server.pem");
        options.keyFile = _folder.File("server-key.pem");
        // A two-second wait for UDP probes by default; tests that want the relay fallback shorten
        // it.
        options.udpWaitMs = 2000;
        if (adjust)
            adjust(options);
        // Read after adjust, so a test that turns TLS off gets clients that do not expect it.
        _tls = options.tls;
        _server = std::make_unique<ConnectionServer>(options);
        ASSERT_TRUE(_server->Start(error)) << error;
    }

    std::unique_ptr<ServerTestClient> Client()
    {
        // With TLS off the client gets an empty CA path instead of ca.pem.
        auto client = std::make_unique<ServerTestClient>(_server->GetTcpPort(), _tls ? _folder.File("ca.pem") : "");
        EXPECT_TRUE(client->Connected());
        return client;
    }

    // A serving side registered as Anna; its probe sent unless told otherwise.
    std::unique_ptr<ServerTestClient> Serve(unsigned int nat = 0x1011, bool probe = true)
    {
        // The server answers an accept with a UDP request carrying a token; with probe set, three
        // probes with that token go to the server's UDP port. With probe false none are sent,
        // which drives the test toward the relay.
        auto serving = Client();
        EXPECT_TRUE(serving->SendAccept(kAnna, {"bob"}, nat));
        auto request = serving->ReadCommand();
        EXPECT_TRUE(request && request->commandType == XML_COMMAND_REQUEST_UDP);
        if (request && probe) {
            EXPECT_TRUE(serving->SendProbes(_server->GetUdpPort(), request->udpToken, true, 3));
        }
        return serving;
    }

    // Bob asking for Anna, with connection id 4242.
    std::unique_ptr<ServerTestClient> Connect(unsigned int nat = 0x1011, bool probe = true)
    {
        // The same exchange from Bob's side: he asks for Anna, with anna among his buddies.
        auto browsing = Client();
        EXPECT_TRUE(browsing->SendConnect(kBob, kAnna, {"anna"}, nat, 4242));
        auto request = browsing->ReadCommand();
        EXPECT_TRUE(request && request->commandType == XML_COMMAND_REQUEST_UDP);
        if (request && probe) {
            EXPECT_TRUE(browsing->SendProbes(_server->GetUdpPort(), request->udpToken, false, 3));
        }
        return browsing;
    }

    // Asks as Bob with the buddy written ANNA; true only if exactly one active peer comes back.
    bool AnnaListedFor(ServerTestClient& client)
    {
        auto list = client.RequestList(kBob, {"ANNA"});
        return list && list->activePeers != nullptr && list->activePeers->size() == 1;
    }

    tpn_test::TemporaryFolder _folder;
    bool _tls = true;
    std::unique_ptr<ConnectionServer> _server;
};

// An accept and a matching connect yield one RDV, sent to both sides, with the same id, identity,
// addresses, state and key.
TEST_F(ConnectionServerTest, PairsAcceptAndConnectIntoTheSameRdvForBothSides)
{
    StartServer();
    auto serving = Serve(0x1041);
    // With 0x1041 on both sides the transport is UDP with direct traversal.
    auto browsing = Connect(0x1041);
    auto servingRdv = serving->ReadCommand(10000);
    auto browsingRdv = browsing->ReadCommand(10000);
    ASSERT_TRUE(servingRdv && browsingRdv);
    for (const XmlCommand* rdv : {servingRdv.get(), browsingRdv.get()}) {
        EXPECT_EQ(XML_COMMAND_RDV, rdv->commandType);
        // aPeer is the serving side's identity in both.
        EXPECT_EQ("Anna", rdv->aPeer.screenName);
        EXPECT_EQ("Home", rdv->aPeer.location);
        EXPECT_EQ(4242u, rdv->connectionId);
        EXPECT_EQ(kTransportUdp, rdv->transportType);
        EXPECT_EQ(kTraversalDirect, rdv->traversalBehavior);
        // The probes came from loopback, so that is the address recorded for the serving side.
        EXPECT_EQ(INADDR_LOOPBACK, rdv->peerServerSockAddr.ip);
        EXPECT_EQ(serving->UdpPort(), rdv->peerServerSockAddr.port);
        EXPECT_EQ(browsing->UdpPort(), rdv->peerClientSockAddr.port);
        EXPECT_EQ(7, rdv->peerServerState.databaseSignature);
        EXPECT_EQ(3u, rdv->peerServerState.databaseRevision);
        PeerProfile servingProfile, browsingProfile;
        ASSERT_TRUE(servingProfile.FromXmlString(rdv->peerServerProfile.c_str()));
        ASSERT_TRUE(browsingProfile.FromXmlString(rdv->peerClientProfile.c_str()));
        // Both profiles come back as XML that parses; the MAC is checked in the serving profile
        // and the NAT category in the browsing one.
        EXPECT_EQ("02:00:00:00:00:01", servingProfile.peerLocalMacAddr);
        EXPECT_EQ(0x1041u, browsingProfile.peerLocalNatCategory);
    }
    // The key is 64 characters, all upper-case hexadecimal digits.
    ASSERT_EQ(64u, servingRdv->sessionKey.size());
    EXPECT_EQ(std::string::npos, servingRdv->sessionKey.find_first_not_of("0123456789ABCDEF"));
    EXPECT_EQ(servingRdv->sessionKey, browsingRdv->sessionKey);

    // The next pairing gets a key of its own.
    auto servingAgain = Serve();
    auto browsingAgain = Connect();
    auto nextRdv = browsingAgain->ReadCommand(10000);
    ASSERT_TRUE(nextRdv);
    // Same server, second pair: the key must differ from the first pair's.
    EXPECT_NE(servingRdv->sessionKey, nextRdv->sessionKey);
}

// With 0x2111 serving and 0x1041 browsing the transport stays UDP, but the traversal becomes
// multiple.
TEST_F(ConnectionServerTest, TransportFollowsTheTwoNatCategories)
{
    StartServer();
    auto serving = Serve(0x2111);
    auto browsing = Connect(0x1041);
    auto rdv = browsing->ReadCommand(10000);
    ASSERT_TRUE(rdv);
    EXPECT_EQ(kTransportUdp, rdv->transportType);
    EXPECT_EQ(kTraversalMultiple, rdv->traversalBehavior);
}

TEST_F(ConnectionServerTest, RelaysBytesBothWaysWhenAProbeNeverArrives)
{
    // A 300 ms UDP wait, so the missing probe times out quickly.
    StartServer([](ServerOptions& options) { options.udpWaitMs = 300; });
    // The serving side sends no probe, so both sides are told to use the TCP relay, Bob's RDV with
    // TURN traversal.
    auto serving = Serve(0x1011, false);
    auto browsing = Connect(0x1011);
    auto servingRdv = serving->ReadCommand(10000);
    auto browsingRdv = browsing->ReadCommand(10000);
    ASSERT_TRUE(servingRdv && browsingRdv);
    EXPECT_EQ(kTransportTcpRelay, browsingRdv->transportType);
    EXPECT_EQ(kTraversalTurnServer, browsingRdv->traversalBehavior);
    EXPECT_EQ(kTransportTcpRelay, servingRdv->transportType);

    // After the RDV the sockets carry raw bytes, no TLS.
    serving->EnterRelay();
    browsing->EnterRelay();
    ASSERT_TRUE(browsing->WriteRaw("request"));
    EXPECT_EQ("request", serving->ReadRaw(7));
    // 300000 bytes, far more than one socket buffer, each set to i * 7 cut to a byte so a lost or
    // reordered chunk shows; written from a second thread so the reading end drains while the
    // writer fills.
    std::string large(300000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    std::thread writer([&] { EXPECT_TRUE(serving->WriteRaw(large)); });
    EXPECT_EQ(large, browsing->ReadRaw(large.size(), 10000));
    writer.join();

    // One leg closing closes the other.
    serving->Close();
    EXPECT_TRUE(browsing->SeesClose());
}

TEST_F(ConnectionServerTest, ScriptedTransportTwoRelaysEvenBetweenCones)
{
    // The script forces transport 2, the relay, even though both probes arrive.
    StartServer([](ServerOptions& options) { options.script.transportType = 2; });
    auto serving = Serve();
    auto browsing = Connect();
    auto rdv = browsing->ReadCommand(10000);
    ASSERT_TRUE(rdv && serving->ReadCommand(10000));
    EXPECT_EQ(2u, rdv->transportType);
    serving->EnterRelay();
    browsing->EnterRelay();
    ASSERT_TRUE(serving->WriteRaw("x"));
    EXPECT_EQ("x", browsing->ReadRaw(1));
}

TEST_F(ConnectionServerTest, UnpairedConnectIsClosedAfterItsTimeout)
{
    // A one-second connect timeout and nobody serving, so the connect is never paired and is
    // closed.
    StartServer([](ServerOptions& options) { options.connectTimeoutS = 1; });
    auto browsing = Connect();
    EXPECT_TRUE(browsing->SeesClose(10000));
}

TEST_F(ConnectionServerTest, UnpairedConnectUsesTheCommandsOwnTimeout)
{
    StartServer();
    auto browsing = Client();
    // The trailing 1 is the command's own timeout, so the connection closes even under the default
    // server timeout; a UDP request with a token still comes first.
    ASSERT_TRUE(browsing->SendConnect(kBob, kAnna, {"anna"}, 0x1011, 1, 1));
    auto request = browsing->ReadCommand();
    ASSERT_TRUE(request);
    EXPECT_EQ(XML_COMMAND_REQUEST_UDP, request->commandType);
    EXPECT_FALSE(request->udpToken.empty());
    EXPECT_TRUE(browsing->SeesClose(10000));
}

TEST_F(ConnectionServerTest, ConnectToSomeoneNotAmongTheBuddiesIsRefused)
{
    StartServer();
    auto serving = Serve();
    auto browsing = Client();
    // Anna is registered, but Bob's buddy list holds only carol, so his connect is closed with no
    // RDV.
    ASSERT_TRUE(browsing->SendConnect(kBob, kAnna, {"carol"}, 0x1011, 1));
    EXPECT_TRUE(browsing->SeesClose());
}

TEST_F(ConnectionServerTest, ARegistrationWhoseConnectionClosedIsNotPaired)
{
    // Two registrations as Anna; the first closes before Bob connects, and the live one must still
    // get the RDV.
    StartServer([](ServerOptions& options) { options.connectTimeoutS = 2; });
    auto gone = Serve();
    auto live = Serve();
    // Claimed before or after its session noticed the close, the gone
    // registration gives way to the live one.
    gone->Close();
    auto browsing = Connect();
    EXPECT_TRUE(live->ReadCommand(10000));
    EXPECT_TRUE(browsing->ReadCommand(10000));
}

TEST_F(ConnectionServerTest, ListsActiveBuddiesWithTheirStateOnOneKeptConnection)
{
    StartServer();
    auto browsing = Client();
    // With nobody serving, the answer is OK but carries no activePeers at all.
    auto empty = browsing->RequestList(kBob, {"anna"});
    ASSERT_TRUE(empty);
    EXPECT_EQ(XML_ERROR_OK, empty->errorCode);
    EXPECT_EQ(nullptr, empty->activePeers); // absent, not an empty list

    auto serving = Serve();
    // ANNA matches Anna whatever the case, and carol, who is not registered, adds nothing.
    auto listed = browsing->RequestList(kBob, {"carol", "ANNA"});
    ASSERT_TRUE(listed && listed->activePeers);
    ASSERT_EQ(1u, listed->activePeers->size());
    const PeerWithState& anna = listed->activePeers->front();
    EXPECT_EQ("Anna", anna.peer.screenName);
    EXPECT_EQ("Home", anna.peer.location);
    EXPECT_EQ(7, anna.peerState.databaseSignature);
    EXPECT_EQ(3u, anna.peerState.databaseRevision);
    // The peer's state gives the server's own loopback address and ports as where Anna can be
    // reached.
    EXPECT_EQ(static_cast<int>(INADDR_LOOPBACK), anna.peerState.connectionServerIP);
    EXPECT_EQ(_server->GetTcpPort(), anna.peerState.connectionServerTCPPort);
    EXPECT_EQ(_server->GetUdpPort(), anna.peerState.connectionServerUDPPort);

    auto notBuddy = browsing->RequestList(kBob, {"carol"});
    ASSERT_TRUE(notBuddy);
    EXPECT_EQ(nullptr, notBuddy->activePeers);
}

TEST_F(ConnectionServerTest, ServingPeerStaysListedThroughItsPauseAndLeavesAfterTheGrace)
{
    // With a one-second grace, Anna stays listed for a while after her connection closes.
    StartServer([](ServerOptions& options) { options.activeGraceS = 1; });
    auto browsing = Client();
    auto serving = Serve();
    serving->Close();
    // 400 ms is well inside the grace, so she must still be listed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(AnnaListedFor(*browsing));
    bool listed = true;
    // Polls every 100 ms for up to five seconds until she drops out.
    for (int i = 0; i < 50 && listed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listed = AnnaListedFor(*browsing);
    }
    EXPECT_FALSE(listed);
}

TEST_F(ConnectionServerTest, ListAnswersCarryTheErrorCodes)
{
    // The accounts file holds a comment line and bob with his password; the lambda captures this
    // to reach the fixture's folder.
    StartServer([this](ServerOptions& options) {
        std::ofstream(_folder.File("accounts")) << "# demo accounts\nbob:secret\n";
        options.accountsFile = _folder.File("accounts");
    });
    auto client = Client();
    auto accepted = client->RequestList(kBob, {"anna"}, "secret");
    auto refused = client->RequestList(kBob, {"anna"}, "wrong");
    ASSERT_TRUE(accepted && refused);
    EXPECT_EQ(XML_ERROR_OK, accepted->errorCode);
    EXPECT_EQ(XML_AUTHENTICATION_ERROR, refused->errorCode);

    // Destroys the first server before the next one starts with other options.
    _server.reset();
    // With a minimum build of 921, the test client's list request is answered as an invalid peer
    // version.
    StartServer([](ServerOptions& options) { options.minimumBuild = 921; });
    auto old = Client()->RequestList(kBob, {"anna"});
    ASSERT_TRUE(old);
    EXPECT_EQ(XML_INVALID_PEER_VERSION, old->errorCode);

    _server.reset();
    // The scripted code 3 comes back unchanged in the answer.
    StartServer([](ServerOptions& options) { options.script.listErrorCode = 3; });
    auto scripted = Client()->RequestList(kBob, {"anna"});
    ASSERT_TRUE(scripted);
    EXPECT_EQ(3, static_cast<int>(scripted->errorCode));
}

// The script overrides name, id, key, transport and traversal in both RDVs with values no real
// pairing gives, such as a key that is not hex and an all-ones traversal.
TEST_F(ConnectionServerTest, ScriptedRdvCarriesWrongNameIdKeyAndTransport)
{
    StartServer([](ServerOptions& options) {
        options.script.rdvScreenName = "ANNA";
        options.script.connectionId = 99;
        options.script.sessionKey = "not-a-key";
        options.script.transportType = 3;
        options.script.traversalBehavior = 0xFFFFFFFF;
    });
    auto serving = Serve();
    auto browsing = Connect();
    auto servingRdv = serving->ReadCommand(10000);
    auto browsingRdv = browsing->ReadCommand(10000);
    for (const XmlCommand* rdv : {servingRdv.get(), browsingRdv.get()}) {
        ASSERT_NE(nullptr, rdv);
        EXPECT_EQ("ANNA", rdv->aPeer.screenName);
        EXPECT_EQ(99u, rdv->connectionId);
        EXPECT_EQ("not-a-key", rdv->sessionKey);
        EXPECT_EQ(3u, rdv->transportType);
        EXPECT_EQ(0xFFFFFFFFu, rdv->traversalBehavior);
    }
}

TEST_F(ConnectionServerTest, ScriptedFinalAnswerIsSentAsItIs)
{
    StartServer([](ServerOptions& options) { options.script.finalAnswer = "this is not XML"; });
    auto serving = Serve();
    auto browsing = Connect();
    std::string servingText, browsingText;
    // Read returns the raw text, since it is not XML and a command parse would fail.
    EXPECT_EQ(TcpStringIO::kDone, serving->Read(servingText, 10000));
    EXPECT_EQ(TcpStringIO::kDone, browsing->Read(browsingText, 10000));
    EXPECT_EQ("this is not XML", servingText);
    EXPECT_EQ("this is not XML", browsingText);
}

TEST_F(ConnectionServerTest, ScriptedRdvWithoutUdpIsTheFirstAnswer)
{
    // With rdvWithoutUdp the RDV is the first answer: no UDP request and no probes.
    StartServer([](ServerOptions& options) { options.script.rdvWithoutUdp = true; });
    auto serving = Client();
    ASSERT_TRUE(serving->SendAccept(kAnna, {"bob"}, 0x1011));
    auto browsing = Client();
    ASSERT_TRUE(browsing->SendConnect(kBob, kAnna, {"anna"}, 0x1011, 5));
    auto servingRdv = serving->ReadCommand(10000);
    auto browsingRdv = browsing->ReadCommand(10000);
    ASSERT_TRUE(servingRdv && browsingRdv);
    EXPECT_EQ(XML_COMMAND_RDV, servingRdv->commandType);
    EXPECT_EQ(XML_COMMAND_RDV, browsingRdv->commandType);
    // The local UDP addresses of the profiles stand in for the public ones.
    EXPECT_EQ(serving->UdpPort(), browsingRdv->peerServerSockAddr.port);
    EXPECT_EQ(browsing->UdpPort(), browsingRdv->peerClientSockAddr.port);
    EXPECT_EQ(kTransportUdp, browsingRdv->transportType);
}

TEST_F(ConnectionServerTest, UnreadableMessageClosesTheConnection)
{
    StartServer();
    auto client = Client();
    // Plain text instead of a framed message makes the server close the connection.
    ASSERT_TRUE(client->SendText("hello"));
    EXPECT_TRUE(client->SeesClose());
}

TEST_F(ConnectionServerTest, PeerClosingWithoutATlsCloseIsNoErrorButBytesThatAreNotTlsAre)
{
    StartServer();
    tpn_test::LogCapture log;
    // Waits up to five seconds, 100 times 50 ms, for the number of session-end log lines to reach
    // count.
    auto sessionsEnded = [&log](size_t count) {
        for (int i = 0; i < 100 && log.CountContaining(" ended") < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return log.CountContaining(" ended") >= count;
    };
    // Gathers the messages logged at level 3, so a failing check can print them.
    auto errors = [&log] {
        std::string text;
        for (const tpn_test::LogRecord& record : log.Records()) {
            if (record.level == 3)
                text += record.message + "\n";
        }
        return text;
    };

    // The peers' way out after their RDV: the TCP connection just closes.
    auto serving = Serve();
    auto browsing = Connect();
    ASSERT_TRUE(serving->ReadCommand(10000) && browsing->ReadCommand(10000));
    serving->Close();
    browsing->Close();
    ASSERT_TRUE(sessionsEnded(2));
    // A plain close after the RDV logs nothing at level 3, only one closed-by-the-peer line per
    // side.
    EXPECT_EQ("", errors());
    EXPECT_EQ(2u, log.CountContaining("closed by the peer"));

    // A broken TLS stream is still a failure worth an error.
    log.Clear();
    auto broken = Client();
    ASSERT_TRUE(broken->RequestList(kBob, {"anna"}));
    // From here the client writes raw bytes, so the 32 x characters reach the server's TLS layer
    // as a broken record.
    broken->EnterRelay();
    ASSERT_TRUE(broken->WriteRaw(std::string(32, 'x')));
    ASSERT_TRUE(sessionsEnded(1));
    EXPECT_TRUE(log.Has("ReadMessage(): socket failure while reading message size: 71")) << errors();
}

TEST_F(ConnectionServerTest, DemoCertificateCommandCreatesItsFolder)
{
    // A nested path that does not exist yet, so the command must create both folders.
    const std::string folder = _folder.File("new/demo");
    tpn_test::CommandOutput output;
    // Runs the server program with --make-demo-certs, folding its error output into the captured
    // text.
    ASSERT_TRUE(tpn_test::RunCommand(std::string(CONNECTION_SERVER_PROGRAM) + " --make-demo-certs '" + folder +
                                         "' --server-name localhost 2>&1",
                                     output));
    EXPECT_EQ(0, output.exitCode) << output.text;
    for (const char* name : {"ca.pem", "server.pem", "server-key.pem"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name)) << name;

    // The server starts on what the command wrote.
    std::string error;
    ServerOptions options;
    options.certificateFile = folder + "/server.pem";
    options.keyFile = folder + "/server-key.pem";
    // A server built outside the fixture, stopped here by hand.
    ConnectionServer server(options);
    EXPECT_TRUE(server.Start(error)) << error;
    server.Stop();
}

TEST_F(ConnectionServerTest, PlainTcpWhenTlsIsOff)
{
    StartServer([](ServerOptions& options) { options.tls = false; });
    auto client = Client();
    auto list = client->RequestList(kBob, {"anna"});
    ASSERT_TRUE(list);
    EXPECT_EQ(XML_ERROR_OK, list->errorCode);
}

TEST_F(ConnectionServerTest, ClientExpectingAnotherNameRefusesTheServer)
{
    StartServer();
    // The certificate names localhost, so a client expecting another name fails to connect.
    ServerTestClient client(_server->GetTcpPort(), _folder.File("ca.pem"), "rdv.example.org");
    EXPECT_FALSE(client.Connected());
}

TEST_F(ConnectionServerTest, StopEndsWaitingRegistrationsAndRelays)
{
    // Transport 2 makes the pair a relay; one more Anna stays registered and waiting.
    StartServer([](ServerOptions& options) { options.script.transportType = 2; });
    auto waiting = Serve();
    auto serving = Serve();
    auto browsing = Connect();
    ASSERT_TRUE(browsing->ReadCommand(10000));
    // Stop must close both the waiting registration and the relayed pair.
    _server->Stop();
    EXPECT_TRUE(waiting->SeesClose());
    EXPECT_TRUE(browsing->SeesClose());
}

} // namespace
