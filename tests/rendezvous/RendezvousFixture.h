// What the rendezvous tests share: a peer configuration of their own (a
// home with config.xml and the preferences), the stand-in connection server
// with demo certificates on loopback, and a PeerProcessor that registers as
// the serving or the browsing side and keeps the rendezvous it is given.
#pragma once

#include "ConnectionServer.h"
#include "config/ConfigTestHome.h"
#include "config/PeerConfigManager.h"
#include "rendezvous/PeerProcessor.h"
#include "rendezvous/PeerRendezVous.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rendezvous_test {

extern const Peer kAnna; // the serving side
extern const Peer kBob;  // the browsing side

class TestPeerProcessor : public PeerProcessor {
public:
    // Registers as `self` (serving) or as `self` asking for `target`
    // (browsing), with its own MAC text and NAT category in the command, at
    // the connection server serverAddress (host byte order). The
    // processor's peer is the serving side's identity: `self` when serving,
    // `target` when browsing.
    TestPeerProcessor(bool server, const Peer& self, const Peer& target, const std::string& mac,
                      unsigned int natCategory, uint16_t serverTcpPort, uint16_t serverUdpPort,
                      uint32_t serverAddress = 0x7F000001);
    ~TestPeerProcessor() override;

    void ProcessRendezVousResponse(PeerRendezVous* rendezVous) override;
    void BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort, unsigned int timeout) override;
    bool GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort) override;

    // When set, runs on the registration thread with each rendezvous (which
    // it then owns) instead of keeping it.
    std::function<void(std::unique_ptr<PeerRendezVous>)> onRendezVous;

    // The next kept rendezvous, or null after `limitMs`.
    std::unique_ptr<PeerRendezVous> WaitForRendezVous(int limitMs = 15000);

    // Initialize, Startup; Stop: Shutdown and WaitForShutdown.
    void Start();
    void Stop();

private:
    Peer _self;
    Peer _target;
    std::string _mac;
    unsigned int _natCategory;
    uint16_t _serverTcpPort;
    uint16_t _serverUdpPort;
    uint32_t _serverAddress; // host byte order
    bool _started = false;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::deque<std::unique_ptr<PeerRendezVous>> _kept;
};

class RendezvousTest : public ::testing::Test {
protected:
    RendezvousTest();
    ~RendezvousTest() override;

    // Starts the stand-in server with demo certificates, adjusted as given.
    void StartServer(const std::function<void(ServerOptions&)>& adjust = {});
    std::unique_ptr<TestPeerProcessor> MakePeer(bool server, const std::string& mac = "02:00:00:00:00:0A",
                                                unsigned int natCategory = 0x1011);
    // Polls `condition` every 50 ms for up to `limitMs`.
    static bool Eventually(const std::function<bool()>& condition, int limitMs = 15000);

    config_test::ConfigTestHome _home;
    std::unique_ptr<PeerConfigManager> _config;
    std::unique_ptr<ConnectionServer> _server;
};

} // namespace rendezvous_test
