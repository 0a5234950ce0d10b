// The peer program as a process: a home set up as the demo sets one up (an
// account, a buddy, the stand-in server's name, ports and CA), the stand-in
// connection server in this test and a STUN server. How it ends matters to
// whoever started it: 0 after the shutdown command or a "-netdiag" scan, 255
// on a termination signal or a part that cannot start, and a refused
// account or version stops it after telling the subscribers.
#include "ConnectionServer.h"
#include "DemoCertificates.h"
#include "DemoDaapClient.h"
#include "DemoPeerProgram.h"
#include "DemoSongs.h"
#include "LoopbackPorts.h"
#include "NetworkNamespace.h"
#include "StunServerProcess.h"
#include "support/TemporaryFolder.h"
#include "ui/core/HttpAnswerReader.h"
#include "ui/core/PeerControlClient.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitFailure = 255;
constexpr auto kRunLimit = std::chrono::seconds(40);

class PeerProgramRunTest : public ::testing::Test {
protected:
    PeerProgramRunTest()
    {
        std::string error;
        EXPECT_TRUE(makeDemoCertificates(_folder.Path(), kDemoServerName, error)) << error;
        EXPECT_TRUE(_stun.Start(_folder.Path(), error)) << error;
    }

    ~PeerProgramRunTest() override
    {
        if (_server)
            _server->Stop();
    }

    // Starts a connection server with the script (stopping the one before)
    // and sets up Bob's home in the folder `home`.
    void SetUpHome(const ServerScript& script = {}, const std::string& home = "home")
    {
        if (_server)
            _server->Stop();
        ServerOptions options;
        options.certificateFile = _folder.File("server.pem");
        options.keyFile = _folder.File("server-key.pem");
        options.script = script;
        _server = std::make_unique<ConnectionServer>(options);
        std::string error;
        ASSERT_TRUE(_server->Start(error)) << error;
        _bob = std::make_unique<DemoPeerProgram>("bob", _folder.File(home));
        _bob->ports.serverTcp = _server->GetTcpPort();
        _bob->ports.serverUdp = _server->GetUdpPort();
        _bob->ports.stun1 = _stun.Port1();
        _bob->ports.stun2 = _stun.Port2();
        ASSERT_TRUE(_bob->SetUp(DEMO_NETWORK_PROGRAM, _folder.File("ca.pem")));
    }

    ChildProcess& StartPeer(const std::vector<std::string>& arguments = {})
    {
        EXPECT_TRUE(_bob->Start(PEER_PROGRAM, arguments));
        return *_bob->Process();
    }

    bool WaitForApi() { return _bob->WaitForApi(kRunLimit); }
    int Finish() { return _bob->Process()->Wait(Clock::now() + kRunLimit); }
    std::string Log() const { return _bob->Log(); }

    tpn_test::TemporaryFolder _folder;
    StunServerProcess _stun;
    std::unique_ptr<ConnectionServer> _server;
    std::unique_ptr<DemoPeerProgram> _bob;
};

// Everything the subscription carries until the program closes it. It is
// made the moment the local API listens: events that come before any
// subscriber are not kept for later ones.
std::string readSubscription(uint16_t port)
{
    int socket = -1;
    const bool connected =
        waitUntil(std::chrono::seconds(20), [&] { return (socket = ConnectTcp("127.0.0.1", port, 2)) >= 0; });
    if (!connected)
        return "";
    std::string text;
    if (SendAll(socket, peer_requests::kSubscribe, std::strlen(peer_requests::kSubscribe))) {
        const Clock::time_point deadline = Clock::now() + kRunLimit;
        char buffer[4096];
        while (Clock::now() < deadline) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got == 0)
                break;
            if (got > 0)
                text.append(buffer, static_cast<size_t>(got));
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                break;
        }
    }
    ::close(socket);
    return text;
}

TEST_F(PeerProgramRunTest, ShutdownCommandEndsTheProgramWithZeroAfterItsLastLine)
{
    SetUpHome();
    StartPeer();
    ASSERT_TRUE(WaitForApi()) << Log();
    EXPECT_TRUE(_bob->SendShutdown());
    EXPECT_EQ(0, Finish()) << Log();
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("PCM decoder library bound")) << log;
    EXPECT_NE(std::string::npos, log.find(">>>>>>> App processor started up <<<<<<")) << log;
    EXPECT_NE(std::string::npos, log.find(">>>>>>> App processor shutdown complete <<<<<<")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error when running peer")) << log;
}

// The decoder library is looked for beside the program: a copy of the
// program alone cannot bind it and stops before it scans the network.
TEST_F(PeerProgramRunTest, ProgramWithoutItsDecoderLibraryStopsWith255)
{
    SetUpHome();
    const std::string alone = _folder.File("alone/ZezuzodaRoro");
    std::filesystem::create_directories(_folder.File("alone"));
    std::filesystem::copy_file(PEER_PROGRAM, alone);
    ASSERT_TRUE(_bob->Start(alone, {}));
    EXPECT_EQ(kExitFailure, Finish()) << Log();
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Unable to initialize PCM Decoder DLL")) << log;
    EXPECT_NE(std::string::npos, log.find("Error when running peer")) << log;
    EXPECT_EQ(std::string::npos, log.find("App processor started up")) << log;
    // Whoever started it from a console reads the reason there too.
    std::ifstream consoleFile(_bob->Home() + "/console.txt");
    const std::string console((std::istreambuf_iterator<char>(consoleFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, console.find("Unable to initialize PCM Decoder DLL")) << console;
}

// Sends `requests` on a new connection to the port, waits for the first
// bytes of the answer when `awaitAnswer` (the peer is then still writing the
// rest) and resets the connection (SO_LINGER 0); false when no connection
// was made or no answer came.
bool resetMidAnswer(uint16_t port, const std::string& requests, bool awaitAnswer)
{
    const int socket = ConnectTcp("127.0.0.1", port, 3);
    if (socket < 0)
        return false;
    bool done = SendAll(socket, requests.data(), requests.size());
    char first[64];
    if (done && awaitAnswer)
        done = ::recv(socket, first, sizeof first, 0) > 0;
    linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
    return done;
}

std::string repeated(const std::string& request, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += request;
    return text;
}

TEST_F(PeerProgramRunTest, PlayersAndSubscribersThatResetMidAnswerLeaveThePeerAnswering)
{
    SetUpHome();
    // Alice shares a song, so Bob's peer opens a DAAP share of her library.
    const std::string music = _folder.File("music");
    std::filesystem::create_directories(music);
    DemoSong song;
    std::string error;
    ASSERT_TRUE(makeDemoSong(music, 1, "Tone", "440", 128, song, error)) << error;
    DemoPeerProgram alice("alice", _folder.File("alice"));
    alice.ports = _bob->ports;
    alice.ports.http = freeLoopbackPort(SOCK_STREAM);
    alice.ports.firstDaap = freeLoopbackPort(SOCK_STREAM);
    ASSERT_TRUE(alice.SetUp(DEMO_NETWORK_PROGRAM, _folder.File("ca.pem"), music));
    ChildProcess& peer = StartPeer();
    ASSERT_TRUE(WaitForApi()) << Log();
    ASSERT_TRUE(alice.Start(PEER_PROGRAM));
    DemoDaapClient player(_bob->ports.firstDaap);
    std::string share;
    ASSERT_TRUE(waitUntil(kRunLimit, [&] { return player.ServerInfo(share); })) << Log();

    // Pipelined requests whose answers fill more than the sockets hold.
    const std::string serverInfos = repeated("GET /server-info HTTP/1.1\r\nHost: x\r\n\r\n", 3000);
    const std::string buddyLists = repeated(peer_requests::kBuddies, 3000);
    int resets = 0;
    for (int round = 0; round < 100; ++round) {
        resets += resetMidAnswer(_bob->ports.firstDaap, serverInfos, true);
        resets += resetMidAnswer(_bob->ports.http, peer_requests::kSubscribe, false);
        resets += resetMidAnswer(_bob->ports.http, buddyLists, true);
    }
    EXPECT_EQ(300, resets);
    EXPECT_FALSE(peer.Exited()) << Log();
    EXPECT_TRUE(player.ServerInfo(share)) << player.Error();
    EXPECT_TRUE(_bob->ApiAnswers());
    EXPECT_TRUE(_bob->SendShutdown());
    EXPECT_EQ(0, Finish()) << Log();
    EXPECT_EQ(0, alice.Stop(kRunLimit)) << alice.Log();
}

TEST_F(PeerProgramRunTest, TakenHttpPortFallsBackToAnotherThatIsSavedForTheDesktopProgram)
{
    SetUpHome();
    // Another program holds the configured port.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_bob->ports.http);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(holder, 1));
    StartPeer();
    // The client asks at the port the peer saved as "HTTP Port".
    EXPECT_TRUE(WaitForApi()) << Log();
    int saved = 0;
    EXPECT_TRUE(_bob->Preferences().GetIntValue(u"HTTP Port", saved));
    EXPECT_NE(0, saved);
    EXPECT_NE(_bob->ports.http, saved);
    EXPECT_NE(std::string::npos, Log().find("HTTP http_server bound to port " + std::to_string(saved) +
                                            " in place of port " + std::to_string(_bob->ports.http)))
        << Log();
    EXPECT_TRUE(_bob->SendShutdown());
    EXPECT_EQ(0, Finish()) << Log();
    ::close(holder);
}

// Another machine on the LAN: a network namespace of its own joined to this
// one by a virtual cable, 198.18.N.1 here and 198.18.N.2 there.
class LanNeighbour {
public:
    LanNeighbour()
    {
        const std::string id = std::to_string(::getpid() % 60000);
        const std::string subnet = "198.18." + std::to_string(::getpid() % 250) + ".";
        _name = "tpn-lan-" + id;
        _hostLink = "tpnh" + id;
        hostAddress = subnet + "1";
        const std::string commands[] = {
            "ip netns add " + _name,
            "ip link add " + _hostLink + " type veth peer name eth0 netns " + _name,
            "ip addr add " + hostAddress + "/24 dev " + _hostLink,
            "ip link set " + _hostLink + " up",
            "ip -n " + _name + " addr add " + subnet + "2/24 dev eth0",
            "ip -n " + _name + " link set eth0 up",
        };
        for (const std::string& command : commands) {
            if (std::system((command + " 2>/dev/null").c_str()) != 0) {
                reason = "cannot run: " + command;
                return;
            }
        }
    }
    ~LanNeighbour()
    {
        // Removing the namespace removes both ends of the cable.
        (void)std::system(("ip netns del " + _name + " 2>/dev/null").c_str());
        (void)std::system(("ip link del " + _hostLink + " 2>/dev/null").c_str());
    }
    LanNeighbour(const LanNeighbour&) = delete;
    LanNeighbour& operator=(const LanNeighbour&) = delete;

    bool Ready() const { return reason.empty(); }

    // The status of a GET of `path` at this machine's LAN address from the
    // neighbour; 0 when the connection was closed unanswered, -1 when none
    // could be made.
    int Get(uint16_t port, const std::string& path) const
    {
        int status = -1;
        (void)inNetworkNamespace(_name, [&] {
            const int socket = ConnectTcp(hostAddress, port, 3);
            if (socket < 0)
                return;
            status = 0;
            const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
            HttpAnswerReader reader(socket);
            HttpAnswerHead head;
            if (SendAll(socket, request.data(), request.size()) && reader.ReadHead(head))
                status = head.status;
            ::close(socket);
        });
        return status;
    }

    std::string hostAddress;
    std::string reason;

private:
    std::string _name;
    std::string _hostLink;
};

TEST_F(PeerProgramRunTest, LocalApiAnswersThisMachineOnlyEvenWithBonjourBroadcast)
{
    LanNeighbour neighbour;
    if (!neighbour.Ready())
        GTEST_SKIP() << "no second network namespace here: " << neighbour.reason;
    SetUpHome();
    // Announcing the shares on the LAN does not open the control API to it.
    ASSERT_TRUE(_bob->Preferences().SetIntValue(u"Bonjour Broadcast", 1));
    ChildProcess& peer = StartPeer();
    ASSERT_TRUE(WaitForApi()) << Log();
    int stored = 0;
    EXPECT_TRUE(_bob->Preferences().GetIntValue(u"Bonjour Broadcast", stored));
    EXPECT_EQ(1, stored);
    // It reaches the port, and is sent away unanswered.
    EXPECT_EQ(0, neighbour.Get(_bob->ports.http, "/xfile"));
    EXPECT_EQ(0, neighbour.Get(_bob->ports.http, "/command/shutdown"));
    EXPECT_FALSE(peer.Exited());
    // From this machine, at the same LAN address, it answers.
    const int socket = ConnectTcp(neighbour.hostAddress, _bob->ports.http, 3);
    ASSERT_GE(socket, 0);
    HttpAnswerReader reader(socket);
    HttpAnswerHead head;
    const std::string request = "GET /xfile HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_TRUE(SendAll(socket, request.data(), request.size()) && reader.ReadHead(head));
    EXPECT_EQ(200, head.status);
    ::close(socket);
    EXPECT_TRUE(_bob->SendShutdown());
    EXPECT_EQ(0, Finish()) << Log();
}

TEST_F(PeerProgramRunTest, TerminationSignalEndsTheRunningProgramWith255WithoutShuttingDown)
{
    SetUpHome();
    ChildProcess& peer = StartPeer();
    ASSERT_TRUE(WaitForApi()) << Log();
    peer.Terminate();
    EXPECT_EQ(kExitFailure, Finish());
    EXPECT_EQ(std::string::npos, Log().find("shutdown complete"));
}

TEST_F(PeerProgramRunTest, NetdiagScansTheNetworkOnceAndEndsWithZero)
{
    SetUpHome();
    StartPeer({"-netdiag"});
    EXPECT_EQ(0, Finish()) << Log();
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Peer invoked with NatDiag option!")) << log;
    EXPECT_NE(std::string::npos, log.find("Network settings updated: NAT category detected")) << log;
    // It never went on to run the peer.
    EXPECT_EQ(std::string::npos, log.find("App processor")) << log;
    int category = 0;
    EXPECT_TRUE(_bob->Preferences().GetIntValue(u"NAT Category", category));
    EXPECT_NE(0, category);
}

TEST_F(PeerProgramRunTest, PartThatCannotStartStopsTheProgramWith255)
{
    SetUpHome();
    // The serving side's library database cannot be opened where a folder
    // stands in its place.
    std::filesystem::create_directories(_bob->DataFolder() + "/ServerDatabase.db/blocked");
    StartPeer();
    EXPECT_EQ(kExitFailure, Finish()) << Log();
    EXPECT_NE(std::string::npos, Log().find("Error when running peer")) << Log();
}

TEST_F(PeerProgramRunTest, PreferencesCutShortAreRestoredFromTheirBackupAtStart)
{
    SetUpHome();
    const std::string preferences = _bob->Home() + "/.config/Vizirivo Zivav/preferences";
    const std::string backup = preferences + ".bak";
    ASSERT_TRUE(std::filesystem::exists(backup)) << "the set-up wrote more than one value";
    // Cut within its closing line, as a full disk or a crash of the machine may leave it.
    const std::string whole = readWholeFile(preferences);
    std::filesystem::resize_file(preferences, whole.rfind('\n', whole.size() - 2) + 10);
    StartPeer();
    // Asked nothing until it has read its account: this test's own reads
    // would mend the file first.
    ASSERT_TRUE(waitUntil(kRunLimit, [&] { return Log().find("Screen Name: ") != std::string::npos; })) << Log();
    EXPECT_NE(std::string::npos, Log().find("Preferences file <" + preferences + "> restored from <" + backup + ">"))
        << Log();
    ASSERT_TRUE(WaitForApi()) << Log();
    EXPECT_TRUE(_bob->SendShutdown());
    EXPECT_EQ(0, Finish()) << Log();
}

TEST_F(PeerProgramRunTest, RefusedAccountOrVersionTellsTheSubscribersAndStopsTheProgram)
{
    const struct {
        uint32_t listError;
        const char* event;
        const char* line;
    } cases[] = {
        {1, "<type>PEER-CLIENT-CS-XMPP-AUTHENTICATION-ERROR</type>", "Peer Shutting Down due to authentication error"},
        {2, "<type>PEER-CLIENT-CS-PEER-VERION-NUMBER-ERROR</type>", "Peer Shutting Down due to unsupported version"},
    };
    int number = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        ServerScript script;
        script.listErrorCode = row.listError;
        SetUpHome(script, "home-" + std::to_string(++number));
        std::future<std::string> events = std::async(std::launch::async, readSubscription, _bob->ports.http);
        StartPeer();
        // The first list answer comes within one refresh interval (5 s).
        EXPECT_EQ(0, Finish()) << Log();
        const std::string received = events.get();
        EXPECT_NE(std::string::npos, received.find(row.event)) << received;
        EXPECT_NE(std::string::npos, Log().find(row.line)) << Log();
    }
}

} // namespace
