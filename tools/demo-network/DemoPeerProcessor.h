// A peer that registers with the connection server as the serving or the
// browsing side of one pair of buddies and hands on the rendezvous it is
// given: what the local demo and the rendezvous tests run until the sharing
// engine provides the real serving and browsing processors.
#pragma once

#include "messages/XmlMessages.h"
#include "rendezvous/PeerProcessor.h"
#include "rendezvous/PeerRendezVous.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class DemoPeerProcessor : public PeerProcessor {
public:
    // Registers as `self` (serving) or as `self` asking for `target`
    // (browsing), with its own MAC text and NAT category in the command, at
    // the connection server serverAddress (host byte order). The
    // processor's peer is the serving side's identity: `self` when serving,
    // `target` when browsing.
    DemoPeerProcessor(bool server, const Peer& self, const Peer& target, const std::string& mac,
                      unsigned int natCategory, uint16_t serverTcpPort, uint16_t serverUdpPort,
                      uint32_t serverAddress = 0x7F000001);
    ~DemoPeerProcessor() override;

    void ProcessRendezVousResponse(PeerRendezVous* rendezVous) override;
    void BuildRendezVousCommand(std::string& text, uint16_t tcpPort, uint16_t udpPort, unsigned int timeout) override;
    bool GetConnectionServerAddress(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort) override;

    // When set, runs on the registration thread with each rendezvous (which
    // it then owns) instead of keeping it.
    std::function<void(std::unique_ptr<PeerRendezVous>)> onRendezVous;
    // When set, runs on the registration thread before each command goes out.
    std::function<void()> onRegistering;

    // The next kept rendezvous, or null after `limitMs`.
    std::unique_ptr<PeerRendezVous> WaitForRendezVous(int limitMs = 15000);

    // Initialize and Startup; false when either fails.
    bool Start();
    // Shutdown and WaitForShutdown, once started.
    void Stop();

    const Peer& Self() const { return _self; }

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
