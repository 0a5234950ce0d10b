#include "http/HttpServerBase.h"

#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "foundation/TpnLog.h"
#include "http/HttpText.h"

#include <cstdlib>
#include <ctime>

namespace {

// Long enough for the owner to notice a shutdown request promptly.
constexpr std::chrono::milliseconds kLoopTimeout(250);
constexpr int kFirstRandomPort = 50000;
constexpr int kRandomPortCount = 15000;

// Bytes per millisecond of music the MP3 streams of the request types are
// announced with.
constexpr int64_t kItunesRate = 20;
constexpr int64_t kWinampRate = 16;
constexpr int64_t kEdge64kRate = 8;

// The rate of the answer when it is transcoded, 0 when the file goes raw.
int64_t transcodedRate(const XFile& file, XRequestType requestType)
{
    const XFileTranscoding transcoding = file.music.transcodingtype;
    switch (requestType) {
    case XREQUEST_TYPE_ITUNES:
        return transcoding == XFILE_TRANSCODING_EXPECTED ? kItunesRate : 0;
    case XREQUEST_TYPE_WINAMP:
        return transcoding == XFILE_TRANSCODING_EXPECTED ||
                       (file.fileType == FILETYPE_M4A && transcoding == XFILE_NO_TRANSCODING_BITRATE)
                   ? kWinampRate
                   : 0;
    case XREQUEST_TYPE_EDGE64K:
        return kEdge64kRate;
    default:
        return 0;
    }
}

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
    // The failure lines above show by default, the debug line below does
    // not: the port that took the configured one's place must show too.
    if (port != _port)
        TPN_LOG(TPN_INFO, "HTTP http_server bound to port %d in place of port %d", _httpServer->Port(), _port);
    _port = _httpServer->Port();
    TPN_LOG(TPN_DEBUG, "HTTP http_server created on port %d", _port);
    _httpServer->SetLimits(_limits);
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
        if (!_remainingUpdatesSent) {
            // One more pass writes them before the loop ends.
            _remainingUpdatesSent = true;
            DistributeRemainingUpdates();
            return true;
        }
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

bool HttpServerBase::SendRemoteFile(const XFile& file, int peerId, const Peer& peer, XRequestType requestType)
{
    TPN_ASSERT(_httpServer != NULL);
    ClientContentCacheBase* contentCache = _clientCache ? _clientCache->GetClientContentCache() : nullptr;
    TPN_ASSERT(contentCache != nullptr); // _clientCache.GetClientContentCache() != NULL
    if (_httpServer == nullptr || contentCache == nullptr)
        return false;
    const bool transcodedType = requestType == XREQUEST_TYPE_ITUNES || requestType == XREQUEST_TYPE_WINAMP ||
                                requestType == XREQUEST_TYPE_EDGE64K;
    if (transcodedType && !file.isMusic) {
        TPN_ASSERT(false);
        return false;
    }
    HttpCore& server = *_httpServer;
    const int64_t rangeStart = server.request.hasRange ? server.request.rangeStart : 0;
    const int64_t rate = transcodedRate(file, requestType);
    int64_t entitySize = file.size;
    unsigned int startSeconds = 0;
    int64_t startBytes = 0;
    if (rate != 0) {
        // The MP3 stream's size is unknown before it ends: the head
        // announces the music time at the rate of the type.
        const int64_t musicTime = file.music.time;
        entitySize = musicTime * rate;
        if (musicTime > 0) {
            const double ratio = static_cast<double>(std::min(rangeStart, entitySize)) / static_cast<double>(entitySize);
            startSeconds = static_cast<unsigned int>(static_cast<double>(musicTime) * ratio / 1000);
            startBytes = static_cast<int64_t>(ratio * static_cast<double>(XRequestMaxFileRatio));
        }
    }
    const time_t now = std::time(nullptr);
    // A phone first asks for two bytes to learn whether ranges work.
    if (server.request.userAgent.find("iPhone") != std::string::npos && server.request.hasRange && rangeStart == 0 &&
        server.request.rangeEnd == 1) {
        if (server.SendEntityHead(now, entitySize, 2) >= 0) {
            server.QueueToClient(server.clientSocket, "ID", 2);
            server.bytesSent += 2;
        }
        return true;
    }
    // The content cache ends every answer by closing the connection, and a
    // transcoded length is only an estimate: the player must read to the end.
    server.request.closeConnection = true;
    const int64_t first = server.SendEntityHead(now, entitySize);
    if (first < 0)
        return true; // answered with 416
    if (rate == 0)
        startBytes = first;
    server.bytesSent += entitySize - first;
    std::string head;
    if (!server.TakeClientOutput(server.clientSocket, head)) {
        TPN_LOG(TPN_ERROR, "SendRemoteFile: could not read writeBuffer");
        return false;
    }
    // A caller answering after a failure below builds a head of its own.
    server.headSent = false;
    // Only a transcoded answer is asked for as a stream; every other one
    // is the file's own bytes.
    const XRequestType sentType = rate != 0 ? requestType : XREQUEST_TYPE_RAW;
    if (!contentCache->AsyncWriteXFileToSocket(server.clientSocket, head, peer, peerId, file, sentType, startSeconds,
                                               startBytes)) {
        TPN_LOG(TPN_ERROR, "SendRemoteFile: could not start async write to socket");
        return false;
    }
    server.DetachClient(server.clientSocket);
    server.clientSocket = -1;
    return true;
}
