// The root of the browsing side: creates and starts the client cache (with
// its content cache), keeps the list of online buddies fresh by asking the
// connection server every PeerListUpdateInterval seconds (every 5 at most
// while none is online; each wait counted from its pass's start), and owns
// one ClientProcessor per browsed buddy, made on the first request for him and
// shut down after two idle minutes. The caches reach the buddies only
// through its three request operations.
//
// Thread 0 starts the owned processors and refreshes the list; thread 1
// reaps idle client processors. The table's mutex is held while a request is
// queued into a client processor, never while one starts or stops.
#pragma once

#include "engine/ClientCache.h"
#include "engine/DatabaseUpdateRequester.h"
#include "engine/FileRequester.h"
#include "engine/WallClock.h"
#include "foundation/Mutex.h"
#include "foundation/Processor.h"
#include "foundation/LoopPacer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ClientConnection;
class ClientProcessor;
class HttpAppServer;
class HttpDaapServerManager;

class ClientProcessorManager : public Processor, public FileRequester, public DatabaseUpdateRequester {
public:
    // A client processor idle this long (seconds) is shut down.
    static constexpr int64_t kIdleSeconds = 120;

    explicit ClientProcessorManager(const WallClock& clock = SystemWallClock::Instance(),
                                    LoopPacer& pacer = SteadyLoopPacer::Instance());
    ~ClientProcessorManager() override;

    bool Initialize() override;
    bool Process(int threadIndex) override;

    bool RequestFile(const Peer& peer, const XRequestFile& request) override;
    bool RequestFileWithProfile(const Peer& peer, const XRequestFileWithProfile& request) override;
    bool RequestFileDatabaseUpdate(const Peer& peer, unsigned int fromRevision) override;

    ClientCache* GetClientCache() { return _clientCache.get(); }
    HttpAppServer* GetHttpAppServer() { return _httpAppServer.get(); }
    HttpDaapServerManager* GetDaapServerManager() { return _daapServerManager.get(); }
    // The buddy's client processor, or null; for checks from outside.
    ClientProcessor* FindClientProcessor(const Peer& peer);
    size_t ClientProcessorCount();

    // One idle check: shuts down and deletes every client processor idle
    // for kIdleSeconds or more.
    void reapInactiveClientProcessors();

    // What one list answer's error code asks for, given the seconds since
    // the last authentication error and the refresh interval: true when the
    // program must stop. Posts the events and updates the error time.
    bool handleListError(int errorCode, int64_t now, unsigned int interval);

private:
    bool createClientProcessor(const Peer& peer);
    // Runs `queue` on the buddy's processor, creating it first when needed.
    template <class Queue>
    bool withClientProcessor(const Peer& peer, Queue queue);
    void listRefreshLoop();
    // One pass; true when a buddy was seen.
    bool refreshListOnce(unsigned int interval, std::unique_ptr<ClientConnection>& connection, bool& reconnect);
    bool connectToServer(unsigned int interval, std::unique_ptr<ClientConnection>& connection);
    bool processInactiveClientProcessors();
    void requestApplicationShutdown();

    const WallClock& _clock;
    LoopPacer& _pacer;
    std::unique_ptr<ClientCache> _clientCache;
    Mutex _tableMutex;
    std::map<Peer, std::unique_ptr<ClientProcessor>> _clientProcessors;
    std::unique_ptr<HttpAppServer> _httpAppServer;
    std::unique_ptr<HttpDaapServerManager> _daapServerManager;
    int64_t _lastAuthenticationError = 0;
};
