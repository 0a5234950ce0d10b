#include "http/HttpServerBase.h"

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "http/HttpText.h"

#include <cstdlib>

namespace {

// Long enough for the owner to notice a shutdown request promptly.
constexpr std::chrono::milliseconds kLoopTimeout(250);
constexpr int kFirstRandomPort = 50000;
constexpr int kRandomPortCount = 15000;

bool sharesAnnouncedToNetwork()
{
    return TheConfig != nullptr && TheConfig->IsBonjourBroadcastEnabled();
}

} // namespace

HttpServerBase::HttpServerBase(int port, ClientCache* clientCache, bool localOnly)
    : Processor(1), _port(port), _clientCache(clientCache), _localOnly(localOnly)
{
    TPN_LOG(TPN_INFO, "Creating HttpServer object on port %d", _port);
}

HttpServerBase::~HttpServerBase()
{
    TPN_LOG(TPN_INFO, "Deleting HttpServer object on port %d", _port);
}

bool HttpServerBase::CreateHttpServer()
{
    TPN_ASSERT(_httpServer == nullptr);
    TPN_LOG(TPN_INFO, "Initializing HttpServer on port %d", _port);
    int port = _port;
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        if (attempt > 0)
            port = kFirstRandomPort + std::rand() % kRandomPortCount;
        _httpServer = HttpCore::Create(port);
        if (_httpServer != nullptr)
            break;
        TPN_LOG(TPN_ERROR, "Couldn't create HTTP http_server on port %d", port);
    }
    if (_httpServer == nullptr)
        return false;
    _port = _httpServer->Port();
    TPN_LOG(TPN_DEBUG, "HTTP http_server created on port %d", _port);
    if (_localOnly)
        _httpServer->SetLocalOnly();
    else
        _httpServer->SetRemotePeersAllowed(sharesAnnouncedToNetwork);
    _httpServer->SetRequestHandler([this](HttpCore& server) { httpHandleRequestFunction(server); });
    _httpServer->SetIdleFunction([this] { return idleFunction(); });
    return true;
}

bool HttpServerBase::Process(int threadIndex)
{
    TPN_ASSERT(0 == threadIndex);
    while (!MustShutdown() && _httpServer != nullptr) {
        // A failed wait is retried after a pause rather than at once.
        if (_httpServer->Run(kLoopTimeout) != 0)
            (void)WaitForShutdownRequestFor(kLoopTimeout);
    }
    TPN_LOG(TPN_INFO, "Http server Process() returns");
    return true;
}

bool HttpServerBase::idleFunction()
{
    if (MustShutdown()) {
        TPN_LOG(TPN_INFO, "HttpServer must shutdown");
        return false;
    }
    DistributeUpdates();
    return true;
}

void HttpServerBase::httpHandleRequestFunction(HttpCore& server)
{
    if (server.request.path.size() >= kMaxPathSize) {
        TPN_LOG(TPN_ERROR, "URL TOO LONG!!!");
        server.RefuseRequest();
        return;
    }
    HandleRequest(UrlDecode(server.request.path));
}
