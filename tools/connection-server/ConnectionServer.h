// The stand-in connection server: a TCP listener (TLS unless switched off)
// whose connections each run a PeerSession on a thread of their own, and the
// UDP port where peers' rendezvous probes arrive.
//
// Start and Stop are called from one thread; Stop returns within about a
// second, relays included.
#pragma once

#include "AccountList.h"
#include "ActivePeerTable.h"
#include "RendezvousBroker.h"
#include "ServerOptions.h"

#include <openssl/ssl.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

class ConnectionServer {
public:
    explicit ConnectionServer(const ServerOptions& options);
    ~ConnectionServer();
    ConnectionServer(const ConnectionServer&) = delete;
    ConnectionServer& operator=(const ConnectionServer&) = delete;

    // Binds both ports and starts serving; false with `error` set.
    bool Start(std::string& error);
    void Stop();

    // The bound ports, host byte order.
    uint16_t GetTcpPort() const { return _tcpPort; }
    uint16_t GetUdpPort() const { return _udpPort; }

private:
    struct SessionThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void AcceptLoop();
    void ProbeLoop();
    // Joins the session threads that have finished (all of them with `all`).
    void JoinSessions(bool all);

    ServerOptions _options;
    SSL_CTX* _tls = nullptr;
    AccountList _accounts;
    RendezvousBroker _broker;
    ActivePeerTable _activePeers;
    int _listener = -1;
    int _udpSocket = -1;
    uint16_t _tcpPort = 0;
    uint16_t _udpPort = 0;
    std::atomic<bool> _stop{false};
    std::thread _acceptThread;
    std::thread _probeThread;
    std::list<SessionThread> _sessions; // used by the accept thread, then by Stop
};
