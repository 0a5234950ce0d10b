// The rendezvous inside the NAT lab (tools/natlab/natlab.sh RECIPE --peer
// RECIPE): each peer sits behind a router of its own, finds its NAT category
// with the real NAT test against the lab's STUN server, and registers with
// the stand-in connection server on the lab's public network; then both
// trade buffers over the transport the server chose.
//
// RDVLAB_EXPECT names the transport and traversal the pairing must get
// ("1/2"), or "lan" for two hosts on one network, which must find each other
// by ARP and connect directly although the server orders the relay.
//
// The serving side runs here, in the lab's first host. It starts the server
// in the public namespace and the browsing side (this program again, with
// RDVLAB_ROLE set) in the second host, each under a time limit of its own so
// that neither outlives the lab. Run anywhere else it skips.
#include "ChildProcess.h"
#include "RendezvousFixture.h"
#include "nat/NatDiag.h"
#include "network/LocalInterface.h"
#include "support/LogCapture.h"
#include "transport/SppManager.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rendezvous_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kServerAddress = "192.0.2.1"; // the lab's first public address
constexpr uint16_t kServerTcpPort = 7000;
constexpr uint16_t kServerUdpPort = 7001;
constexpr auto kExchangeLimit = std::chrono::seconds(60);

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Both hosts on one network: the peers must find each other by ARP and
// connect directly, whatever the server orders.
bool expectLocalNetwork()
{
    return variable("RDVLAB_EXPECT") == "lan";
}

// "transport/traversal" as RDVLAB_EXPECT gives it.
std::pair<int, int> expectedChoice()
{
    if (expectLocalNetwork())
        return {Spp::UDP_TRANSPORT, CONNECT_DIRECT};
    std::string text = variable("RDVLAB_EXPECT");
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        return {0, 0};
    return {std::atoi(text.substr(0, slash).c_str()), std::atoi(text.substr(slash + 1).c_str())};
}

// Longer than one lab run may take (natlab.sh allows 90 seconds).
constexpr const char* kChildLimitS = "100";

// `command` run in a namespace of the lab under a time limit of its own, so
// that it cannot outlive the lab.
std::vector<std::string> inLab(const std::string& namespaceName, std::vector<std::string> command)
{
    command.insert(command.begin(), {"ip", "netns", "exec", namespaceName, "timeout", kChildLimitS});
    return command;
}

bool serverAnswers()
{
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(kServerTcpPort);
    inet_pton(AF_INET, kServerAddress, &server.sin_addr);
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    bool connected = connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof(server)) == 0;
    close(socket);
    return connected;
}

class RendezvousLabProbe : public RendezvousTest {
protected:
    // Detects this host's NAT category and stores it with the local address
    // toward the server, as the network scan does; returns the category. The
    // interface's MAC text becomes this peer's "ARP Address".
    unsigned int ScanNetwork()
    {
        uint32_t server = 0;
        inet_pton(AF_INET, kServerAddress, &server);
        uint32_t localAddress = 0;
        EXPECT_TRUE(getLocalAddressForDestination(server, localAddress, _mac));
        NatCategory category =
            DetectNatCategory(ntohl(localAddress), variable("NATLAB_SERVER1").c_str(),
                              std::atoi(variable("NATLAB_PORT1").c_str()), variable("NATLAB_SERVER2").c_str(),
                              std::atoi(variable("NATLAB_PORT2").c_str()));
        char addressText[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &localAddress, addressText, sizeof(addressText));
        std::printf("rendezvous lab: local address %s, NAT category 0x%x\n", addressText, category);
        _config->Preferences().SetIntValue(u"Local Address", static_cast<int>(localAddress));
        _config->Preferences().SetIntValue(u"NAT Category", category);
        return category;
    }

    std::unique_ptr<DemoPeerProcessor> LabPeer(bool server, unsigned int category)
    {
        uint32_t address = 0;
        inet_pton(AF_INET, kServerAddress, &address);
        return std::make_unique<DemoPeerProcessor>(server, server ? kAnna : kBob, server ? kBob : kAnna,
                                                   _mac, category,
                                                   kServerTcpPort, kServerUdpPort, ntohl(address));
    }

    SppManager _manager;
    std::string _mac;
};

TEST_F(RendezvousLabProbe, ServingSide)
{
    const std::string peerHost = variable("NATLAB_PEER_HOST");
    if (peerHost.empty() || variable("NATLAB_PUB").empty() || !variable("RDVLAB_ROLE").empty())
        GTEST_SKIP() << "not inside a NAT lab with a second host: run through tools/natlab/natlab.sh --peer";
    auto [transport, traversal] = expectedChoice();
    ASSERT_NE(0, transport) << "RDVLAB_EXPECT must say transport/traversal, or lan";

    std::vector<std::string> serverCommand = {
        CONNECTION_SERVER_PROGRAM, "--listen", kServerAddress, "--tcp-port", std::to_string(kServerTcpPort),
        "--udp-port", std::to_string(kServerUdpPort), "--cert", _home.DataFile("server.pem"), "--key",
        _home.DataFile("server-key.pem")};
    if (expectLocalNetwork()) {
        // An order the shortcut must override.
        serverCommand.insert(serverCommand.end(), {"--script-transport", "2"});
    }
    ChildProcess server(inLab(variable("NATLAB_PUB"), serverCommand));
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(Eventually(serverAnswers, 10000));
    const std::string result = _home.File("peer-result");
    ChildProcess peer(inLab(peerHost, {"env", "RDVLAB_ROLE=browsing", "RDVLAB_CA=" + _home.DataFile("ca.pem"),
                             "RDVLAB_RESULT=" + result, std::filesystem::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=RendezvousLabProbe.BrowsingSide"}));
    ASSERT_TRUE(peer.Started());

    tpn_test::LogCapture log;
    unsigned int category = ScanNetwork();
    std::promise<ExchangeOutcome> served;
    auto anna = LabPeer(true, category);
    serveOnce(*anna, exchangePayload(kAnswerSize, 2), served);
    ASSERT_TRUE(anna->Start());
    auto outcome = served.get_future();
    bool done = outcome.wait_for(kExchangeLimit) == std::future_status::ready;
    int peerStatus = peer.Wait(Clock::now() + std::chrono::seconds(30));
    anna->Stop();
    server.Terminate();
    EXPECT_EQ(0, server.Wait(Clock::now() + std::chrono::seconds(5)));

    ASSERT_TRUE(done) << "no rendezvous within the limit";
    ExchangeOutcome serving = outcome.get();
    EXPECT_EQ(transport, serving.transportType);
    EXPECT_EQ(traversal, serving.traversalBehavior);
    EXPECT_EQ(expectLocalNetwork(),
              log.Has("Client-peer detected on the local network, connecting directly..."));
    EXPECT_TRUE(serving.received == exchangePayload(kRequestSize, 1))
        << "received " << serving.received.size() << " bytes";
    EXPECT_EQ(0, peerStatus);
    std::ifstream peerResult(result);
    std::string verdict;
    std::getline(peerResult, verdict);
    EXPECT_EQ("exchanged", verdict) << "the browsing side did not get its answer";
}

TEST_F(RendezvousLabProbe, BrowsingSide)
{
    if (variable("RDVLAB_ROLE") != "browsing")
        GTEST_SKIP() << "started by the serving side inside the lab";
    // Trust the server the serving side started.
    std::filesystem::copy_file(variable("RDVLAB_CA"), _home.DataFile("ca.pem"),
                               std::filesystem::copy_options::overwrite_existing);
    unsigned int category = ScanNetwork();
    std::promise<ExchangeOutcome> asked;
    auto bob = LabPeer(false, category);
    askOnce(*bob, exchangePayload(kRequestSize, 1), asked);
    ASSERT_TRUE(bob->Start());
    auto outcome = asked.get_future();
    ASSERT_EQ(std::future_status::ready, outcome.wait_for(kExchangeLimit));
    ExchangeOutcome browsing = outcome.get();
    bob->Stop();
    EXPECT_EQ(SPP_OK, browsing.result);
    EXPECT_TRUE(browsing.received == exchangePayload(kAnswerSize, 2))
        << "received " << browsing.received.size() << " bytes";
    if (!HasFailure())
        std::ofstream(variable("RDVLAB_RESULT")) << "exchanged\n";
}

} // namespace
} // namespace rendezvous_test
