// Requests, sessions and updates of a DAAP share.
#include "http/HttpDaapServer.h"

#include "engine/ClientCache.h"
#include "foundation/TpnLog.h"
#include "http/DmapContentCodes.h"
#include "http/DnssdClientProcessor.h"

#include <algorithm>

namespace {

// Content type of every DMAP answer. It is set on the core at initialization and again before each
// answer.
constexpr const char* kDmapType = "application/x-dmap-tagged";

// Builds the mupd answer that names the revision a client should fetch next. It serves both direct
// update answers and parked ones.
DmapBuffer updateAnswer(uint32_t revision)
{
    DmapBuffer answer;
    answer.BeginTag(DmapCode("mupd"));
    answer.AppendUInt32Tag(DmapCode("mstt"), 200);
    answer.AppendUInt32Tag(DmapCode("musr"), revision);
    answer.EndTag();
    return answer;
}

} // namespace

// The session id generator is seeded once from std::random_device. A peerServerId of 0 trips the
// assert.
HttpDaapServer::HttpDaapServer(int port, ClientCache* clientCache, const Peer& peer, int peerServerId,
                               std::shared_ptr<ShareRegistrar> registrar, RemoteFileSender sendRemoteFile)
    : HttpServerBase(port, clientCache),
      _sessionIdSource(std::random_device{}()),
      _peer(peer),
      _peerServerId(peerServerId),
      _registrar(std::move(registrar)),
      _sendRemoteFile(std::move(sendRemoteFile))
{
    TPN_ASSERT(_peerServerId != 0);
    TPN_LOG(TPN_INFO, "Creating HttpDaapServer on port %d", _port);
}

HttpDaapServer::~HttpDaapServer() = default;

// A second call after success returns true at once. The HTTP server is created before the
// announcement starts. The DNS-SD processor becomes a child only after its Startup succeeded, so a
// failed announcement returns false with the HTTP server already created.
bool HttpDaapServer::Initialize()
{
    if (IsInitialized())
        return true;
    TPN_LOG(TPN_INFO, "HttpDaapServer:Initialize() starts");
    if (!CreateHttpServer())
        return false;
    _httpServer->contentType = kDmapType;
    _dnssdClientProcessor = std::make_unique<DnssdClientProcessor>(_peer, _port, _registrar);
    if (!_dnssdClientProcessor->Startup()) {
        TPN_LOG(TPN_ERROR, "HttpDaapServer: fail to startup Dns-SD Client processor");
        return false;
    }
    AddChild(_dnssdClientProcessor.get());
    TPN_LOG(TPN_INFO, "HttpDaapServer:Initialize() done");
    // Base initialization comes last, after the child is attached.
    return Processor::Initialize();
}

void HttpDaapServer::HandleRequest(const std::string& path)
{
    TPN_LOG(TPN_INFO, "Daap request %s received on port %d", path.c_str(), _port);
    processRequest();
}

void HttpDaapServer::sendDmapAnswer(const DmapBuffer& buffer)
{
    // DMAP answers are never compressed: the clients do not all inflate.
    _httpServer->contentType = kDmapType;
    DmapBuffer::Bytes bytes = buffer.GetData();
    _httpServer->SendBody(static_cast<int64_t>(bytes.size), bytes.data);
}

// Only a user agent starting with the six characters "iTunes" counts. The result selects which
// songs the cache counts and lists, and which songs can be fetched.
bool HttpDaapServer::isITunesClient() const
{
    return _httpServer->request.userAgent.compare(0, 6, "iTunes") == 0;
}

// Dispatches one request. The path picks the kind, and the query then fills in session, revision
// and delta. Update and databases requests need an open session and get 403 without one. Resolve,
// browse and unrecognized paths get 404.
void HttpDaapServer::processRequest()
{
    HttpCore& core = *_httpServer;
    // A new request on a parked connection: the client stopped waiting.
    if (_parkedUpdates.erase(core.clientSocket) > 0)
        core.ClearSubscriber(core.clientSocket);
    // Read once per request and used by both the update and the databases answers.
    uint32_t current = _clientCache->GetRevisionByPeerId(_peerServerId);
    DaapServerRequest request;
    request.kind = parseDaapPath(core.request.path);
    if (request.kind == DaapRequestKind::Unknown) {
        TPN_LOG(TPN_ERROR, "DAAP REQUEST:  FAIL TO parsePath()");
        core.SendNotFound();
        return;
    }
    parseDaapQuery(core.request, request);
    switch (request.kind) {
    case DaapRequestKind::ServerInfo:
        TPN_LOG(TPN_INFO, "DAAP REQUEST SERVER INFO");
        sendServerInfo();
        break;
    case DaapRequestKind::ContentCodes:
        TPN_LOG(TPN_INFO, "DAAP REQUEST CONTCODES");
        sendDmapAnswer(contentCodesAnswer());
        break;
    case DaapRequestKind::Login:
        TPN_LOG(TPN_INFO, "DAAP REQUEST LOGIN");
        sendLogin();
        break;
    case DaapRequestKind::Logout:
        TPN_LOG(TPN_INFO, "DAAP REQUEST LOGOUT");
        // A logout naming an unknown session gets 403.
        if (!processLogout(request))
            core.SendForbidden();
        break;
    case DaapRequestKind::Update:
        TPN_LOG(TPN_INFO, "DAAP REQUEST UPDATE: revision: %d  -  delta: %d  - current: %d (socket=%d)",
                request.revision, request.delta, current, core.clientSocket);
        if (!isValidSession(request.sessionId)) {
            TPN_LOG(TPN_ERROR, "DAAP REQUEST UPDATE: invalid session");
            core.SendForbidden();
            break;
        }
        processUpdate(request, current);
        break;
    case DaapRequestKind::Databases:
        TPN_LOG(TPN_INFO, "DAAP REQUEST DATABASES: revision: %d  -  delta: %d  - current: %d (socket=%d)",
                request.revision, request.delta, current, core.clientSocket);
        if (!isValidSession(request.sessionId)) {
            TPN_LOG(TPN_ERROR, "DAAP REQUEST DATABASES: invalid session");
            core.SendForbidden();
            break;
        }
        if (!processDatabases(current, request))
            core.SendNotFound();
        break;
    case DaapRequestKind::Resolve:
        TPN_LOG(TPN_INFO, "DAAP REQUEST RESOLVE: NOT SUPPORTED");
        core.SendNotFound();
        break;
    case DaapRequestKind::Browse:
        TPN_LOG(TPN_INFO, "DAAP REQUEST BROWSE: NOT SUPPORTED");
        core.SendNotFound();
        break;
    case DaapRequestKind::Unknown:
        break;
    }
}

// The advertised versions follow the client's DAAP version. 1 gives mpro 1.0 and apro 1.0, 2 gives
// 1.0 and 2.0, and any other value gives 2.2 and 3.2.
void HttpDaapServer::sendServerInfo()
{
    uint16_t mproMajor = 2, mproMinor = 2, aproMajor = 3, aproMinor = 2;
    switch (static_cast<int>(_httpServer->request.daapVersion)) {
    case 1:
        mproMajor = 1, mproMinor = 0, aproMajor = 1, aproMinor = 0;
        break;
    case 2:
        mproMajor = 1, mproMinor = 0, aproMajor = 2, aproMinor = 0;
        break;
    default:
        break;
    }
    std::string name;
    _clientCache->GetPeerServerDisplayNameById(_peerServerId, name);
    DmapBuffer answer;
    answer.BeginTag(DmapCode("msrv"));
    answer.AppendUInt32Tag(DmapCode("mstt"), 200);
    answer.BeginTag(DmapCode("mpro"));
    answer.AppendVersion(mproMajor, mproMinor);
    answer.EndTag();
    answer.BeginTag(DmapCode("apro"));
    answer.AppendVersion(aproMajor, aproMinor);
    answer.EndTag();
    answer.AppendStringTag(DmapCode("minm"), name);
    answer.AppendByteTag(DmapCode("mslr"), 0);
    answer.AppendUInt32Tag(DmapCode("mstm"), 1800);
    answer.AppendByteTag(DmapCode("msal"), 1);
    answer.AppendByteTag(DmapCode("msup"), 1);
    answer.AppendUInt32Tag(DmapCode("msdc"), 1);
    answer.EndTag();
    sendDmapAnswer(answer);
}

uint32_t HttpDaapServer::openSession()
{
    uint32_t id = 0;
    // Zero is drawn again, as is any id still open. With few open sessions, one draw almost always
    // suffices.
    while (id == 0 || _sessionIds.count(id) > 0)
        id = static_cast<uint32_t>(_sessionIdSource());
    _sessionIds.insert(id);
    return id;
}

void HttpDaapServer::sendLogin()
{
    DmapBuffer answer;
    answer.BeginTag(DmapCode("mlog"));
    answer.AppendUInt32Tag(DmapCode("mstt"), 200);
    answer.AppendUInt32Tag(DmapCode("mlid"), openSession());
    answer.EndTag();
    sendDmapAnswer(answer);
}

// Only an open session ends. Its id is removed and the answer is 204; otherwise the caller answers
// 403.
bool HttpDaapServer::processLogout(const DaapServerRequest& request)
{
    if (!isValidSession(request.sessionId)) {
        TPN_LOG(TPN_ERROR, "DAAP LOGOUT: cannot invalid session %lu", static_cast<unsigned long>(request.sessionId));
        return false;
    }
    TPN_LOG(TPN_INFO, "DAAP LOGOUT: session %lu normally logout", static_cast<unsigned long>(request.sessionId));
    _sessionIds.erase(request.sessionId);
    _httpServer->SendNoContent();
    return true;
}

void HttpDaapServer::processUpdate(const DaapServerRequest& request, uint32_t current)
{
    HttpCore& core = *_httpServer;
    // A client at or past the current revision gets no answer now. Its connection is parked with
    // its HTTP version and keep-alive choice, and handed to the core as a subscriber.
    if (current <= request.revision) {
        TPN_LOG(TPN_INFO, "DAAP REQUEST UPDATE: subscribing for revision %d", request.revision);
        _parkedUpdates[core.clientSocket] = {request.revision, core.request.protocolVersion,
                                             core.request.closeConnection};
        core.SetSubscriber(core.clientSocket);
        return;
    }
    uint32_t toSend;
    if (request.revision <= 1) {
        // A client at revision 0 or 1 holds nothing yet (a share only exists
        // above revision 1): it gets the current revision whole, so that a
        // client that never steps still lists the whole library.
        toSend = current;
    } else {
        // One step brings at most kMaxSongsPerUpdateStep added songs where
        // possible, so that a stepping client's listings stay small.
        bool iTunes = isITunesClient();
        // Example: revision 4, current 10. toSend starts at 5, then moves to 6, 7 and so on while
        // the songs added since revision 4 stay at most 127. If revision 8 would bring 200, the
        // loop stops and 7 is sent. The first step, 5, is kept even when it alone brings more. As
        // i stays below current, this path sends at most current minus 1 unless revision plus 1
        // already reaches it.
        toSend = std::min(request.revision + 1, current);
        for (uint32_t i = toSend; i < current; ++i) {
            if (_clientCache->CountDaapAddedSongs(_peerServerId, request.revision, i, iTunes) >
                kMaxSongsPerUpdateStep)
                break;
            toSend = i;
        }
    }
    TPN_LOG(TPN_INFO, "DAAP REQUEST UPDATE: send update for %d", toSend);
    TPN_LOG(TPN_INFO, ">> sendUpdate(%d) (mupd)", toSend);
    sendDmapAnswer(updateAnswer(toSend));
}

// Entries whose socket is no longer a subscriber are dropped. Entries still at or past current are
// left waiting. The rest are answered with the next revision up, not the current one: a connection
// parked at 7 with current 9 gets 8. An answered entry is removed whatever AnswerSubscriber
// returns, so its connection is an ordinary one again.
void HttpDaapServer::DistributeUpdates()
{
    if (_parkedUpdates.empty())
        return;
    HttpCore& core = *_httpServer;
    uint32_t current = _clientCache->GetRevisionByPeerId(_peerServerId);
    for (auto parked = _parkedUpdates.begin(); parked != _parkedUpdates.end();) {
        const int socket = parked->first;
        if (!core.IsSubscriber(socket)) { // the connection ended
            parked = _parkedUpdates.erase(parked);
            continue;
        }
        if (current <= parked->second.revision) {
            ++parked;
            continue;
        }
        uint32_t revision = parked->second.revision + 1;
        TPN_LOG(TPN_INFO, "HttpDaapServer: distributeUpdates(%d) (mupd)", revision);
        DmapBuffer answer = updateAnswer(revision);
        DmapBuffer::Bytes bytes = answer.GetData();
        (void)core.AnswerSubscriber(socket, parked->second.protocolVersion, parked->second.closeConnection,
                                    kDmapType, bytes.data, bytes.size);
        parked = _parkedUpdates.erase(parked);
    }
}
