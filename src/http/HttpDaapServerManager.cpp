/*
 * Keeps one HttpDaapServer running for each online buddy, keyed by the buddy's display name. One
 * worker thread runs a pass every kPassSeconds. Each pass stops the servers whose buddy is no
 * longer online, starts servers for newly online buddies on consecutive ports counted from the
 * configured first port, and posts an online event for each new server. A stopped server's
 * listening socket is shut down at once but closed only kDelayedCloseSeconds later. The server map
 * is guarded by one mutex, which ServerCount and the destructor also take.
 */
#include "http/HttpDaapServerManager.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace {

constexpr int kDefaultFirstDaapPort = 5689;

int firstDaapPort()
{
    // With no loaded configuration, the ports start at 5689.
    return TheConfig != nullptr ? TheConfig->XmlDefaults().ClientConfig.FirstDaapPort : kDefaultFirstDaapPort;
}

} // namespace

HttpDaapServerManager::HttpDaapServerManager(ClientCache* clientCache, ServerFactory factory, const WallClock& clock)
    : Processor(1), _clientCache(clientCache), _factory(std::move(factory)), _clock(clock)
{
    // An empty factory is replaced by one that builds real servers. They share a single DNS-SD
    // registrar and use the base class's own file hand-over.
    if (!_factory) {
        std::shared_ptr<ShareRegistrar> registrar = makeDnssdShareRegistrar();
        _factory = [clientCache, registrar](int port, const Peer& peer, int peerServerId) {
            return std::make_unique<HttpDaapServer>(port, clientCache, peer, peerServerId, registrar,
                                                    HttpDaapServer::RemoteFileSender());
        };
    }
}

// Stops and waits for every server while holding the lock, then closes the pending sockets at once
// instead of waiting out their delay.
HttpDaapServerManager::~HttpDaapServerManager()
{
    ScopedMutexLock lock(_mutex);
    for (auto& [name, server] : _servers) {
        TPN_ASSERT(server != nullptr);
        if (server == nullptr)
            continue;
        server->Shutdown();
        (void)server->WaitForShutdown();
        RemoveChild(server.get());
    }
    _servers.clear();
    for (const DelayedCloseSocket& entry : _delayedCloseSockets)
        close(entry.socket);
    _delayedCloseSockets.clear();
}

bool HttpDaapServerManager::Process(int threadIndex)
{
    TPN_ASSERT(0 == threadIndex);
    TPN_ASSERT(IsInitialized());
    while (!MustShutdown()) {
        int64_t start = _clock.Now();
        RunPass();
        // A pass that took 2 seconds waits kPassSeconds minus 2. A pass longer than the period
        // starts the next one immediately.
        int64_t wait = start + kPassSeconds - _clock.Now();
        if (wait > 0 && !MustShutdown())
            (void)WaitForShutdownRequestFor(std::chrono::seconds(wait));
    }
    return true;
}

void HttpDaapServerManager::RunPass()
{
    std::vector<int> ids;
    std::vector<Peer> peers;
    _clientCache->GetOnlinePeerServers(ids, peers);
    // Departed buddies' servers are stopped before new ones are created. After that, ids and peers
    // are paired by index, and only the shorter of the two is walked.
    updateServers(peers);
    for (size_t i = 0; i < ids.size() && i < peers.size() && !MustShutdown(); ++i) {
        // The first port is read anew on each pass. The online event is posted only when this call
        // really created a server.
        if (createServerIfMissing(firstDaapPort(), peers[i], ids[i]))
            ClientEventSink::PostEvent(peers[i].GetDisplayName(), PEER_CLIENT_EVENT_TYPE_PEER_ONLINE);
    }
}

bool HttpDaapServerManager::createServerIfMissing(int firstPort, const Peer& peer, int peerServerId)
{
    ScopedMutexLock lock(_mutex);
    std::string key = peer.GetDisplayName();
    if (_servers.count(key) > 0)
        return false;
    // Counted also when the start fails: no port is asked for twice.
    int port = firstPort + _serverCount;
    // The counter only grows. With first port 5689 and two servers made before, the next gets
    // 5691, even if one of the earlier two has since stopped.
    ++_serverCount;
    std::unique_ptr<HttpDaapServer> server = _factory(port, peer, peerServerId);
    // A null server and a failed Startup are both treated as a failure to start.
    if (server == nullptr || !server->Startup()) {
        TPN_LOG(TPN_ERROR, "HttpDaapServer failed to Process()");
        if (server != nullptr) {
            // A half-started server may have started its announcement.
            server->Shutdown();
            (void)server->WaitForShutdown();
        }
        return false;
    }
    AddChild(server.get());
    _servers.emplace(key, std::move(server));
    TPN_LOG(TPN_INFO, "HttpDaapServer <%s> created on port %d", key.c_str(), port);
    return true;
}

void HttpDaapServerManager::closeDueSockets(int64_t now)
{
    // Pops from the front and stops at the first entry not yet due. An entry becomes due only once
    // now is strictly past its closeTime.
    while (!_delayedCloseSockets.empty() && _delayedCloseSockets.front().closeTime < now) {
        TPN_LOG(TPN_INFO, "Closing delayed close socket %d", _delayedCloseSockets.front().socket);
        close(_delayedCloseSockets.front().socket);
        _delayedCloseSockets.erase(_delayedCloseSockets.begin());
    }
}

void HttpDaapServerManager::stopServer(HttpDaapServer& server, const std::string& name, int64_t now)
{
    TPN_LOG(TPN_INFO, "HttpDaapServer <%s> starts shutdown", name.c_str());
    // The loop reads the listening socket until it has stopped: the socket is
    // taken only after the server (and its announcement) went down.
    server.Shutdown();
    (void)server.WaitForShutdown();
    RemoveChild(&server);
    // The socket is taken from the server after the loop has stopped reading it. A negative value
    // means there is nothing to close.
    int socket = server.TakeListenSocket();
    if (socket >= 0) {
        shutdown(socket, SHUT_RDWR);
        // Shutdown ends traffic now, while close waits until now + kDelayedCloseSeconds, in a
        // later pass's closeDueSockets or in the destructor.
        _delayedCloseSockets.push_back({socket, now + kDelayedCloseSeconds});
        TPN_LOG(TPN_INFO, "Socket %d pushed for delayed closing", socket);
    }
}

void HttpDaapServerManager::updateServers(const std::vector<Peer>& onlinePeers)
{
    int64_t now = _clock.Now();
    closeDueSockets(now);
    std::set<std::string> names;
    for (const Peer& peer : onlinePeers)
        names.insert(peer.GetDisplayName());
    ScopedMutexLock lock(_mutex);
    // Erasing while iterating: erase returns the next entry, so no server is skipped.
    for (auto entry = _servers.begin(); entry != _servers.end();) {
        if (names.count(entry->first) > 0) {
            ++entry;
            continue;
        }
        stopServer(*entry->second, entry->first, now);
        entry = _servers.erase(entry);
    }
}

size_t HttpDaapServerManager::ServerCount()
{
    ScopedMutexLock lock(_mutex);
    return _servers.size();
}
