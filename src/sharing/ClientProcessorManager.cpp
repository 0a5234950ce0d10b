/*
 * Runs the browsing side: a client cache with its HTTP and DAAP servers, a table of one
 * ClientProcessor per buddy keyed by Peer, and a loop that asks the connection server for the
 * buddy list. Initialize builds and initializes the cache and servers; Process then runs on two
 * threads, thread 0 starting them as children and refreshing the list until shutdown, thread 1
 * removing idle processors every six seconds. File requests arrive through withClientProcessor,
 * which finds or creates the buddy's processor under _tableMutex and queues into it.
 * Authentication or version errors in list answers can shut the whole application down.
 */
#include "sharing/ClientProcessorManager.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientContentCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "http/HttpAppServer.h"
#include "http/HttpDaapServerManager.h"
#include "messages/TpnXml.h"
#include "messages/XmlCommandBuilders.h"
#include "network/ClientConnection.h"
#include "network/SocketUtils.h"
#include "sharing/AppProcessor.h"
#include "sharing/ClientProcessor.h"
#include "sharing/PeerIdentity.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Seconds between two idle checks.
constexpr int kIdleCheckSeconds = 6;
// The list is asked for this often at most while no buddy is online.
constexpr int64_t kEmptyListPassSeconds = 5;

} // namespace

// Two threads: Process sends index 1 to the idle check and index 0 to startup and the list loop.
ClientProcessorManager::ClientProcessorManager(const WallClock& clock, LoopPacer& pacer)
    : Processor(2), _clock(clock), _pacer(pacer)
{
}

ClientProcessorManager::~ClientProcessorManager()
{
    {
        // The table lock is held while each processor is shut down and awaited, so lookups and
        // request routing wait until all are stopped and the table is empty.
        ScopedMutexLock lock(_tableMutex);
        // Normally stopped with the manager already; these calls then
        // return at once.
        for (auto& entry : _clientProcessors) {
            entry.second->Shutdown();
            entry.second->WaitForShutdown();
        }
        _clientProcessors.clear();
    }
    // The servers were given the cache's raw pointer, so they are destroyed before the cache.
    _daapServerManager.reset();
    _httpAppServer.reset();
    _clientCache.reset();
}

bool ClientProcessorManager::Initialize()
{
    // A second call returns true without rebuilding the cache or servers.
    if (IsInitialized())
        return true;
    TPN_LOG(TPN_INFO, "ClientProcessorManager::Initialize() starts");
    const TpnFilePath& folder = TheConfig->DatabaseFolder();
    if (folder.ToNative().empty()) {
        TPN_LOG(TPN_ERROR, "FAILURE: DatabaseFolder needs to be specified");
        return false;
    }
    FileRequester* requester = this;
    const WallClock& clock = _clock;
    // The factory lambda captures this manager as the FileRequester and the clock by reference, so
    // every content cache the ClientCache builds gets both.
    _clientCache = std::make_unique<ClientCache>(
        this, folder,
        [requester, &clock](ClientCache& cache, const TpnFilePath& databaseFolder, unsigned int maxMBytes) {
            return std::unique_ptr<ClientContentCacheBase>(
                new ClientContentCache(requester, cache, databaseFolder, maxMBytes, clock));
        },
        _clock);
    if (!_clientCache->Initialize()) {
        TPN_LOG(TPN_ERROR, "FAILURE: could not initialize() ClientCache");
        return false;
    }
    // The lambda lets the HTTP server ask for application shutdown.
    _httpAppServer = std::make_unique<HttpAppServer>(TheConfig->XmlDefaults().ClientConfig.HttpPort,
                                                     _clientCache.get(), [this] { requestApplicationShutdown(); });
    if (!_httpAppServer->Initialize()) {
        TPN_LOG(TPN_ERROR, "FAILURE: could not initialize() HttpAppServer");
        return false;
    }
    // The port read back from the running server, not the configured value, is the one saved.
    if (!TheConfig->SetHttpPort(_httpAppServer->Port())) {
        TPN_LOG(TPN_ERROR, "FAILURE: could not save HTTP Port");
        return false;
    }
    _daapServerManager = std::make_unique<HttpDaapServerManager>(_clientCache.get());
    if (!_daapServerManager->Initialize()) {
        TPN_LOG(TPN_ERROR, "FAILURE: could not initialize() HttpDaapServerManager");
        return false;
    }
    for (int i = 0; i < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TPN_LOG(TPN_INFO, "ClientProcessorManager::Initialize() done");
    // Processor::Initialize is reached only when all three components initialized; any failure
    // returns false before it, keeping the parts built so far.
    return Processor::Initialize();
}

bool ClientProcessorManager::Process(int threadIndex)
{
    // Thread 1 only removes idle processors until shutdown.
    if (threadIndex == 1)
        return processInactiveClientProcessors();
    TPN_ASSERT(0 == threadIndex);
    TPN_ASSERT(IsInitialized());
    TPN_LOG(TPN_INFO, "ClientProcessorManager::Process() starts");
    // Each component is started and only then added as a child; a failed start asks the whole
    // application to shut down, and components already added stay children.
    if (!_clientCache->Startup()) {
        TPN_LOG(TPN_ERROR, "ClientProcessorManager::Process(): ClientCache FAILED TO Process()");
        requestApplicationShutdown();
        return false;
    }
    AddChild(_clientCache.get());
    if (!_httpAppServer->Startup()) {
        TPN_LOG(TPN_ERROR, "ClientProcessorManager::Process(): HttpAppServer failed to Process()");
        requestApplicationShutdown();
        return false;
    }
    AddChild(_httpAppServer.get());
    if (!_daapServerManager->Startup()) {
        TPN_LOG(TPN_ERROR, "ClientProcessorManager::Process(): HttpDaapServerManager failed to Process()");
        requestApplicationShutdown();
        return false;
    }
    AddChild(_daapServerManager.get());
    // Blocks here until shutdown is requested.
    listRefreshLoop();
    TPN_LOG(TPN_INFO, "ClientProcessorManager::Process() returns");
    return true;
}

ClientProcessor* ClientProcessorManager::FindClientProcessor(const Peer& peer)
{
    ScopedMutexLock lock(_tableMutex);
    auto found = _clientProcessors.find(peer);
    return found == _clientProcessors.end() ? nullptr : found->second.get();
}

size_t ClientProcessorManager::ClientProcessorCount()
{
    ScopedMutexLock lock(_tableMutex);
    return _clientProcessors.size();
}

bool ClientProcessorManager::createClientProcessor(const Peer& peer)
{
    ClientProcessor* created = nullptr;
    {
        ScopedMutexLock lock(_tableMutex);
        // Checked under the lock because two request threads can miss the same peer in
        // withClientProcessor and both come here; the second finds the entry and returns true
        // without building one.
        if (_clientProcessors.find(peer) == _clientProcessors.end()) {
            auto processor = std::make_unique<ClientProcessor>(peer, *_clientCache, _clock);
            // Initialised before it is entered, so a request that finds it
            // while it starts is queued rather than refused.
            (void)processor->Initialize();
            created = processor.get();
            _clientProcessors.emplace(peer, std::move(processor));
        }
    }
    if (created == nullptr)
        return true;
    // Startup runs outside the table lock, so lookups and the idle check are not held up while the
    // processor's threads start.
    if (!created->Startup()) {
        // The idle check removes the entry later.
        TPN_LOG(TPN_ERROR, "Client Processor failed to Process()");
        return false;
    }
    AddChild(created);
    return true;
}

template <class Queue>
bool ClientProcessorManager::withClientProcessor(const Peer& peer, Queue queue)
{
    // Before Initialize there is no cache, so requests are refused rather than creating
    // processors.
    if (MustShutdown() || !_clientCache)
        return false;
    {
        ScopedMutexLock lock(_tableMutex);
        auto found = _clientProcessors.find(peer);
        // The queue callback runs under the table lock, so the idle check cannot remove the
        // processor between lookup and queueing.
        if (found != _clientProcessors.end())
            return queue(*found->second);
    }
    // The lock is released while creating, so the peer is looked up again afterwards under a fresh
    // lock.
    if (!createClientProcessor(peer)) {
        TPN_LOG(TPN_ERROR, "FAILED TO CREATE CLIENT PROCESSOR");
        return false;
    }
    ScopedMutexLock lock(_tableMutex);
    auto found = _clientProcessors.find(peer);
    TPN_ASSERT(found != _clientProcessors.end());
    return found != _clientProcessors.end() && queue(*found->second);
}

bool ClientProcessorManager::RequestFile(const Peer& peer, const XRequestFile& request)
{
    return withClientProcessor(peer, [&](ClientProcessor& processor) { return processor.RequestFile(request); });
}

bool ClientProcessorManager::RequestFileWithProfile(const Peer& peer, const XRequestFileWithProfile& request)
{
    return withClientProcessor(peer,
                               [&](ClientProcessor& processor) { return processor.RequestFileWithProfile(request); });
}

bool ClientProcessorManager::RequestFileDatabaseUpdate(const Peer& peer, unsigned int fromRevision)
{
    return withClientProcessor(
        peer, [&](ClientProcessor& processor) { return processor.RequestFileDatabaseUpdate(fromRevision); });
}

void ClientProcessorManager::reapInactiveClientProcessors()
{
    // Idle processors are moved out under the lock and shut down after it is released, so a slow
    // shutdown does not block request threads.
    std::vector<std::unique_ptr<ClientProcessor>> idle;
    {
        ScopedMutexLock lock(_tableMutex);
        const int64_t now = _clock.Now();
        // When shutdown is requested the scan stops early and the rest stay in the table for the
        // destructor.
        for (auto entry = _clientProcessors.begin(); entry != _clientProcessors.end() && !MustShutdown();) {
            TPN_ASSERT(entry->second != NULL);
            // A processor is idle when its last activity time is kIdleSeconds or more in the past.
            if (now - entry->second->GetLastActivityTime() >= kIdleSeconds) {
                TPN_LOG(TPN_INFO,
                        "ClientProcessorManager::processInactiveClientProcessors(): client processor of peer <%s,%s> is inactive ",
                        entry->first.screenName.c_str(), entry->first.location.c_str());
                idle.push_back(std::move(entry->second));
                entry = _clientProcessors.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (std::unique_ptr<ClientProcessor>& processor : idle) {
        const Peer& peer = processor->GetPeer();
        // Name and location are copied because the peer belongs to the processor, which is
        // destroyed below before they are logged again.
        std::string name = peer.screenName.c_str();
        std::string location = peer.location.c_str();
        TPN_LOG(TPN_INFO, "Shutting down inactive client to peer <%s-%s>", name.c_str(), location.c_str());
        const auto started = std::chrono::steady_clock::now();
        processor->Shutdown();
        processor->WaitForShutdown();
        RemoveChild(processor.get());
        processor.reset();
        const int seconds = static_cast<int>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count());
        // Shutdowns that took four seconds or more are logged as errors.
        if (seconds < 4)
            TPN_LOG(TPN_INFO, "Shutdown of inactive client to peer <%s-%s> took %d seconds", name.c_str(),
                    location.c_str(), seconds);
        else
            TPN_LOG(TPN_ERROR, "Shutdown of inactive client to peer <%s-%s> took %d seconds (too long)", name.c_str(),
                    location.c_str(), seconds);
    }
}

bool ClientProcessorManager::processInactiveClientProcessors()
{
    while (!MustShutdown()) {
        reapInactiveClientProcessors();
        // A true result from the timed wait means shutdown was requested, so the loop ends without
        // another pass.
        if (TimedWaitForShutdownRequest(kIdleCheckSeconds))
            break;
    }
    return true;
}

void ClientProcessorManager::requestApplicationShutdown()
{
    if (TheAppProcessor != nullptr) {
        TPN_LOG(TPN_INFO, "Starting application shutdown...");
        TheAppProcessor->Shutdown();
    }
}

bool ClientProcessorManager::handleListError(int errorCode, int64_t now, unsigned int interval)
{
    const std::string account = OwnPeer().screenName.c_str();
    if (errorCode == XML_AUTHENTICATION_ERROR) {
        // Two authentication errors less than two intervals apart shut down the application; with
        // interval 30, errors at 100 and 150 seconds are 50 apart, under 60, so the second one
        // shuts down. Since listRefreshLoop sets the time at its start, an error within two
        // intervals of the start also counts. Otherwise only the time is recorded.
        const bool soon = now - _lastAuthenticationError < 2 * static_cast<int64_t>(interval);
        _lastAuthenticationError = now;
        if (soon) {
            ClientEventSink::PostEvent(account, PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR);
            TPN_LOG(TPN_ERROR, "Peer Shutting Down due to authentication error");
            requestApplicationShutdown();
            return true;
        }
        return false;
    }
    // An unsupported version shuts down at once, with no window.
    if (errorCode == XML_INVALID_PEER_VERSION) {
        TPN_LOG(TPN_ERROR, "Peer Shutting Down due to unsupported version");
        ClientEventSink::PostEvent(account, PEER_CLIENT_CS_PEER_VERION_NUMBER_ERROR);
        requestApplicationShutdown();
        return true;
    }
    return false;
}

bool ClientProcessorManager::connectToServer(unsigned int interval, std::unique_ptr<ClientConnection>& connection)
{
    connection.reset();
    int tcpSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (tcpSocket < 0) {
        TPN_LOG(TPN_ERROR, "ListRefresh: Cannot create TCP socket with error %ld", static_cast<long>(errno));
        return false;
    }
    // The receive timeout is interval seconds; failing to set it is logged but not fatal.
    if (!setSocketReceiveTimeout(static_cast<int>(interval), tcpSocket))
        TPN_LOG(TPN_ERROR,
                "ClientProcessorManager::Process(): ListRefresh: failed to set RCVTIMEO option on new socket - Continuing");
    uint32_t address = 0;
    uint16_t tcpPort = 0;
    uint16_t udpPort = 0;
    // The address and port go into sockaddr_in unconverted, and the log below applies ntohs, so
    // they arrive in network byte order.
    ConfiguredConnectionServer(address, tcpPort, udpPort);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = address;
    server.sin_port = tcpPort;
    connection = std::make_unique<ClientConnection>(server, tcpSocket, true, TheConfig->GetConnectionServerName());
    const ClientConfigClass& client = TheConfig->XmlDefaults().ClientConfig;
    // With TLS the trusted CA file is always set, and the key and certificate files only when
    // client authentication is enabled as well.
    if (client.TlsEnabled) {
        if (client.TlsClientAuthenticationEnabled)
            connection->SetCertificateFiles(TheConfig->PrivateKeyFilePath(), TheConfig->CertificateFilePath());
        connection->SetTrustedCaFile(TheConfig->TrustedCAsFilePath());
    }
    if (!connection->Connect(server)) {
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &server.sin_addr, text, sizeof text);
        TPN_LOG(TPN_ERROR, "ClientProcessorManager::Process(): ListRefresh: Error in TCP connect( %s:%d ): %ld", text,
                ntohs(tcpPort), static_cast<long>(errno));
        // On failure the caller gets a null connection and its reconnect flag stays set.
        connection.reset();
        return false;
    }
    return true;
}

bool ClientProcessorManager::refreshListOnce(unsigned int interval, std::unique_ptr<ClientConnection>& connection,
                                             bool& reconnect)
{
    bool buddiesSeen = false;
    // The cap keeps milliseconds inside int: 2000000 seconds gives 2,000,000,000 ms, under INT_MAX
    // 2,147,483,647.
    const int limitMs = static_cast<int>(std::min<unsigned int>(interval, 2000000) * 1000);
    for (int attempt = 1; !MustShutdown(); ++attempt) {
        // Retries back off: the second attempt waits 2 seconds, the third 3, and so on, never more
        // than interval; a shutdown during the wait ends the pass.
        if (attempt > 1 && TimedWaitForShutdownRequest(std::min<int>(attempt, static_cast<int>(interval))))
            break;
        // A failed connect retries; an existing connection is reused after Reset.
        if (reconnect) {
            if (!connectToServer(interval, connection))
                continue;
            reconnect = false;
        } else {
            connection->Reset();
        }
        XmlBuffer request;
        BuildXmlCommandListRequest(OwnPeer(), AccountPassword().c_str(), request, BuddyNames());
        // Takes ownership of the buffer the builder allocated so it is freed on every path out of
        // this attempt.
        std::unique_ptr<unsigned char[]> ownedRequest(request.data);
        TPN_LOG(TPN_INFO, "ClientProcessorManager::Process: RefreshList response initiated");
        int sent = connection->WriteStringBlocking(static_cast<int>(request.size),
                                                   reinterpret_cast<const char*>(request.data), limitMs);
        // Write results: 0 sent, 2 timeout, 3 error; any failure forces a reconnect and another
        // attempt.
        if (sent != 0) {
            if (sent == 2)
                TPN_LOG(TPN_INFO, "ClientProcessorManager::Process(): List Refresh: Timeout when sending list command to RdV server ");
            else if (sent == 3)
                TPN_LOG(TPN_INFO, "ClientProcessorManager::Process(): List Refresh: Error when sending list command to RdV server ");
            else
                TPN_ASSERT(false);
            reconnect = true;
            continue;
        }
        std::string answer;
        int read = connection->ReadStringBlocking(limitMs, answer, nullptr);
        // Read results besides 0 are 2 timeout, 3 error and 4, which is accepted without a log;
        // each forces a reconnect but ends this pass instead of retrying, so the next try follows
        // the wait in listRefreshLoop.
        if (read != 0) {
            if (read == 2)
                TPN_LOG(TPN_INFO, "ClientProcessorManager::Process(): List Refresh: Timeout waiting for response from RdV server ");
            else if (read == 3)
                TPN_LOG(TPN_ERROR, "ClientProcessorManager::Process(): List Refresh: Error waiting for response from RdV server ");
            else if (read != 4)
                TPN_ASSERT(false);
            reconnect = true;
            break;
        }
        TPN_LOG(TPN_INFO, "ClientProcessorManager::Process: RefreshList response received");
        XmlCommandListResponse* parsed = nullptr;
        // A reply that does not parse also forces a reconnect and another attempt.
        if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(answer.data()),
                                     static_cast<uint32_t>(answer.size()), &parsed)) {
            TPN_LOG(TPN_ERROR, "ClientProcessorManager::Process: RefreshList: fail to parse list response");
            reconnect = true;
            continue;
        }
        std::unique_ptr<XmlCommandListResponse> response(parsed);
        // The cache is updated only when the list names at least one active peer; an empty or
        // missing list leaves it unchanged and makes the pass report no buddies.
        if (response->activePeers != nullptr && !response->activePeers->empty()) {
            buddiesSeen = true;
            TPN_LOG(TPN_INFO, "ClientProcessorManager::Process: peer list not empty: updating client cache");
            _clientCache->ReceivePeerServersWithState(*response->activePeers);
        }
        (void)handleListError(response->errorCode, _clock.Now(), interval);
        break;
    }
    return buddiesSeen;
}

void ClientProcessorManager::listRefreshLoop()
{
    // The interval is at least one second, so the waits and timeouts derived from it are never
    // zero.
    const unsigned int interval = std::max(TheConfig->XmlDefaults().ClientConfig.PeerListUpdateInterval, 1u);
    // Starts the window handleListError measures authentication errors against.
    _lastAuthenticationError = _clock.Now();
    std::unique_ptr<ClientConnection> connection;
    // The first pass always connects; after that the flag tells whether the last connection broke.
    bool reconnect = true;
    while (!MustShutdown()) {
        const int64_t startedMs = _pacer.NowMs();
        const bool seen = refreshListOnce(interval, connection, reconnect);
        // With buddies online the next pass starts interval seconds after this one began,
        // otherwise after at most five; interval 30 and a 1200 ms pass give 28800 ms, or 3800 ms
        // with no buddies. A pass longer than the wait starts the next one at once.
        const int64_t wait = seen ? interval : std::min<int64_t>(interval, kEmptyListPassSeconds);
        const int64_t restMs = wait * 1000 - (_pacer.NowMs() - startedMs);
        // A true result from the pacer's wait ends the loop.
        if (restMs > 0 && _pacer.Wait(*this, std::chrono::milliseconds(restMs)))
            break;
    }
}
