// Keeps one DAAP share per online buddy: every 5 seconds the manager reads
// the online buddies from the client cache, stops the servers of buddies no
// longer online and creates one for each buddy that has none, each on a port
// of its own (FirstDaapPort + the number of servers made before it, so a
// port is never used twice by one run of the program, not even by a buddy
// that comes back).
//
// A withdrawn share's listening socket is shut down at once and closed 1800
// seconds later, so that a client still holding its address meets a refused
// connection rather than another buddy's share.
//
// Thread rule: the passes run on the manager's one worker; the mutex guards
// the server map against the destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "XmlBindingH.h"
#include "engine/WallClock.h"
#include "foundation/Mutex.h"
#include "foundation/Processor.h"
#include "http/HttpDaapServer.h"

class ClientCache;

class HttpDaapServerManager : public Processor {
public:
    using ServerFactory = std::function<std::unique_ptr<HttpDaapServer>(int port, const Peer& peer, int peerServerId)>;

    static constexpr int kPassSeconds = 5;
    static constexpr int64_t kDelayedCloseSeconds = 1800;

    // factory: makes the server of a buddy (default: announced through the
    // system's DNS-SD service).
    explicit HttpDaapServerManager(ClientCache* clientCache, ServerFactory factory = {},
                                   const WallClock& clock = SystemWallClock::Instance());
    // Stops, collects and deletes the servers still running; closes the
    // sockets still waiting for their delayed close.
    ~HttpDaapServerManager() override;

    bool Process(int threadIndex) override;

    // One pass: withdraws the shares of buddies gone, creates the missing ones.
    void RunPass();
    // True when a server was created now.
    bool createServerIfMissing(int firstPort, const Peer& peer, int peerServerId);
    void updateServers(const std::vector<Peer>& onlinePeers);

    size_t ServerCount();

private:
    struct DelayedCloseSocket {
        int socket;
        int64_t closeTime;
    };

    void closeDueSockets(int64_t now);
    void stopServer(HttpDaapServer& server, const std::string& name, int64_t now);

    ClientCache* _clientCache; // not owned
    ServerFactory _factory;
    const WallClock& _clock;
    Mutex _mutex;
    std::map<std::string, std::unique_ptr<HttpDaapServer>> _servers;
    int _serverCount = 0;
    std::vector<DelayedCloseSocket> _delayedCloseSockets;
};
