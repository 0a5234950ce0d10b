/*
 * Dispatches each local API request on its first path component. Directory kinds go through
 * serveDirectoryRequest, which reads the client cache and replies through answerXml; subscribe,
 * stats and command are handled directly. Every reply is written into the shared HttpCore for the
 * socket being served: content type, byte count, head, then the queued body. Events popped from
 * ClientEventSink are serialized and queued to the subscriber sockets, one per DistributeUpdates
 * call, or all of them from DistributeRemainingUpdates.
 */
#include "http/HttpAppServer.h"

#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/StringUtils.h"
#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"
#include "messages/TpnXml.h"

#include <cstdlib>
#include <memory>

namespace {

// The decimal number at the start of text, as far as it goes.
long long leadingNumber(const std::string& text)
{
    // strtoll stops at the first non-digit, so "12abc" gives 12 and "abc" gives 0.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// XML answers go out as their text without the terminating zero.
size_t textLength(const XmlBuffer& buffer)
{
    // A 10-byte buffer whose last byte is zero yields 9; without that zero the full size is kept.
    return buffer.size > 0 && buffer.data[buffer.size - 1] == 0 ? buffer.size - 1 : buffer.size;
}

} // namespace

HttpAppServer::HttpAppServer(int port, ClientCache* clientCache, std::function<void()> requestShutdown)
    // The API controls the peer: never open to other machines.
    : HttpServerBase(port, clientCache, true), _requestShutdown(std::move(requestShutdown))
{
}

bool HttpAppServer::Initialize()
{
    // A second call keeps the existing server socket instead of creating another.
    if (IsInitialized())
        return true;
    if (!CreateHttpServer())
        return false;
    return Processor::Initialize();
}

bool HttpAppServer::answerXml(const TpnXml& message, const char* failure)
{
    XmlBuffer buffer;
    buffer.isText = true;
    if (!TpnXml::SerializeToBuffer(buffer, message)) {
        TPN_LOG(TPN_ERROR, "%s", failure);
        return false;
    }
    // The serialized bytes are freed on return. By then QueueToClient has already appended a copy
    // of them to the client's output string.
    std::unique_ptr<unsigned char[]> owned(buffer.data);
    const size_t length = textLength(buffer);
    HttpCore& server = *_httpServer;
    server.contentType = "text/plain";
    server.bytesSent += static_cast<int64_t>(length);
    server.SendHead(0, static_cast<int64_t>(length), 0);
    server.QueueToClient(server.clientSocket, buffer.data, length);
    return true;
}

void HttpAppServer::HandleRequest(const std::string& path)
{
    HttpCore& server = *_httpServer;
    // Malformed UTF-8 gets a 400 head with no body, not the 403 that other failures get.
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(path.data()), static_cast<int>(path.size()))) {
        TPN_ASSERT(false);
        server.status = "400 Bad Request\n";
        server.SendHead(0, 0, 0);
        return;
    }
    std::vector<std::string> components;
    splitString(path.c_str(), '/', components);
    if (components.empty()) {
        server.status = "400 Bad Request\n";
        server.SendHead(0, 0, 0);
        return;
    }
    // Copied, not referenced, because the next line erases the element it comes from.
    const std::string kind = components.front();
    components.erase(components.begin());
    bool served = false;
    // When RefuseWhileOutputFull returns true, the listing is never built and served is true, so
    // no 403 is added on top.
    if (kind == "file" || kind == "xfile" || kind == "xfileset" || kind == "browse" || kind == "xplaylist" ||
        kind == "xplaylistitems") {
        // Folder and playlist listings can be large: none is built while
        // the answers already waiting to be read hold the server's bound.
        served = server.RefuseWhileOutputFull() || serveDirectoryRequest(kind, components);
    } else if (kind == "subscribe") {
        // Nothing is sent now. The socket is only marked, so that the events distributeOneEvent
        // queues to subscribers reach it.
        server.SetSubscriber(server.clientSocket);
        return;
    } else if (kind == "stats") {
        served = answerStats();
    } else if (kind == "command") {
        // Exactly one component may follow "command"; anything else is logged and refused.
        if (components.size() == 1)
            served = serveCommand(components.front());
        else
            TPN_LOG(TPN_ERROR, "Invalid command");
    }
    // Unknown kinds also reach here with served false and get the 403.
    if (!served) {
        TPN_LOG(TPN_ERROR, "HTTP APP SERVER: CANNOT SERVE %s", path.c_str());
        server.SendForbidden();
    }
}

bool HttpAppServer::serveDirectoryRequest(const std::string& kind, std::vector<std::string> components)
{
    // With no peer id, only xfile and xfileset answer, both with the list of online peers; the
    // other kinds are refused.
    if (components.empty())
        return (kind == "xfile" || kind == "xfileset") && answerPeerList();
    // The first remaining component is the peer id. The rest, if any, is a display path inside
    // that peer's library.
    const int peerId = static_cast<int>(leadingNumber(components.front()));
    components.erase(components.begin());
    Peer peer;
    if (!_clientCache->GetPeerServerNameById(peerId, peer)) {
        TPN_LOG(TPN_ERROR, "HTTP PARSE DIR REQUEST: INVALID PEER ID");
        return false;
    }
    TPN_ASSERT(peer.screenName.length() > 0);
    std::unique_ptr<XFile> item;
    // For xplaylistitems the remaining component is a playlist id, not a path, so it is not
    // resolved as a file.
    if (!components.empty() && kind != "xplaylistitems") {
        item = _clientCache->GetXFileByDisplayPath(peerId, components);
        if (!item) {
            TPN_LOG(TPN_ERROR, "INVALID PATH");
            return false;
        }
        // A path that names a file is answered only for xfile; every other kind fails on it.
        if (!item->isFolder) {
            if (kind == "xfile")
                return answerXml(*item, "FAILED TO SERIALIZE XFILE");
            if (kind == "xfileset")
                TPN_LOG(TPN_ERROR, "CANNOT SERVER XFILESET for a file");
            return false;
        }
    }
    // Here components still hold the whole path. With no path, the root folder is listed, passed
    // as an empty list.
    if (kind == "xfileset")
        return answerFolder(peerId, peer, item ? components : std::vector<std::string>());
    if (kind == "xfile") {
        // Reaching here with no item means no path was given, and the root folder has no xfile
        // answer.
        if (!item) {
            TPN_LOG(TPN_ERROR, "CANNOT SERVER XFILE FOR ROOT FOLDER");
            return false;
        }
        return answerXml(*item, "FAILED TO SERIALIZE XFILE");
    }
    // By now the path names a folder or the root, so a file request never succeeds.
    if (kind == "file") {
        TPN_LOG(TPN_ERROR, "CANNOT SERVER FILE for a folder");
        return false;
    }
    if (kind == "xplaylist")
        return answerPlaylists(peerId);
    if (kind == "xplaylistitems") {
        // A missing or non-numeric id becomes 0, which answerPlaylistItems refuses.
        const unsigned int playlistId =
            components.empty() ? 0 : static_cast<unsigned int>(leadingNumber(components.front()));
        return answerPlaylistItems(peerId, peer, playlistId);
    }
    // browse, like any kind not matched above, is always refused.
    return false; // "browse"
}

bool HttpAppServer::serveCommand(const std::string& command)
{
    if (command != "shutdown")
        return false;
    static constexpr char kAnswer[] = "Shutdown started...";
    HttpCore& server = *_httpServer;
    server.contentType = "text/html";
    // "Shutdown started..." is 19 bytes. sizeof also counts its terminating zero, which is not
    // sent.
    const size_t length = sizeof kAnswer - 1;
    server.bytesSent += static_cast<int64_t>(length);
    server.SendHead(0, static_cast<int64_t>(length), 0);
    server.QueueToClient(server.clientSocket, kAnswer, length);
    // The loop writes queued answers before it ends.
    if (_requestShutdown)
        _requestShutdown();
    return true;
}

bool HttpAppServer::answerPeerList()
{
    std::vector<int> ids;
    _clientCache->GetOnlinePeerServerIds(ids);
    HttpXmlPeerList list;
    list.peers = new std::vector<HttpXmlPeer>();
    for (int id : ids) {
        HttpXmlPeer entry;
        entry.id = static_cast<unsigned int>(id);
        Peer peer;
        const bool found = _clientCache->GetPeerServerNameById(id, peer);
        TPN_ASSERT(found);
        entry.screenName = peer.screenName;
        entry.location = peer.location;
        list.peers->push_back(entry);
    }
    return answerXml(list, "Failed to serialize PEER LIST");
}

bool HttpAppServer::answerFolder(int peerId, const Peer& peer, const std::vector<std::string>& components)
{
    std::vector<XFile> files;
    const bool folderExists = _clientCache->GetXFilesInFolder(peerId, components, files);
    TPN_ASSERT(folderExists);
    XFileSet set;
    set.server = peer;
    set.revision = _clientCache->GetRevisionByPeerId(peerId);
    set.files = new std::vector<XFile>(std::move(files));
    return answerXml(set, "FAIL TO SERIALIZE XFILESET");
}

bool HttpAppServer::answerPlaylists(int peerId)
{
    HttpXPlayLists lists;
    lists.playlists = new std::vector<HttpXPlayList>();
    for (const DaapContainerName& container :
         _clientCache->GetDaapContainers(peerId, _clientCache->GetRevisionByPeerId(peerId))) {
        HttpXPlayList entry;
        entry.id = container.containerId;
        entry.name = container.containerName.c_str();
        lists.playlists->push_back(entry);
    }
    return answerXml(lists, "Failed to serialize Play lists");
}

bool HttpAppServer::answerPlaylistItems(int peerId, const Peer& peer, unsigned int playlistId)
{
    if (playlistId == 0) {
        TPN_LOG(TPN_ERROR, "Could not serve playlist items. Invalid playlist id.");
        return false;
    }
    HttpCore& server = *_httpServer;
    XPageRequest page;
    const XPageRequest* paging = nullptr;
    // Paging applies only when limit is given, and offset then defaults to 0. For
    // limit=50&offset=100 the request carries _limit 50 and _offset 100.
    if (const std::string* limit = server.FindVariable("limit")) {
        page._limit = static_cast<int>(leadingNumber(*limit));
        const std::string* offset = server.FindVariable("offset");
        page._offset = offset ? static_cast<int>(leadingNumber(*offset)) : 0;
        paging = &page;
    }
    unsigned int revision = _clientCache->GetRevisionByPeerId(peerId);
    // rev must lie between 1 and the current revision. With current revision 12, rev=12 is used,
    // while rev=0, rev=13 or rev=abc (parsed as 0) is refused.
    if (const std::string* rev = server.FindVariable("rev")) {
        const unsigned long asked = std::strtoul(rev->c_str(), nullptr, 10);
        if (asked == 0 || asked > revision) {
            TPN_LOG(TPN_ERROR, "Invalid revision requested: %u", static_cast<unsigned int>(asked));
            return false;
        }
        revision = static_cast<unsigned int>(asked);
    }
    std::vector<XFile> files;
    const bool playlistExists = _clientCache->GetXFilesOfContainer(peerId, files, playlistId, revision, paging);
    TPN_ASSERT(playlistExists);
    XFileSet set;
    set.server = peer;
    set.revision = revision;
    set.files = new std::vector<XFile>(std::move(files));
    return answerXml(set, "FAIL TO SERIALIZE XFILESET");
}

bool HttpAppServer::answerStats()
{
    std::unique_ptr<Stats> stats = _clientCache->ComputeStats();
    if (!stats) {
        TPN_LOG(TPN_ERROR, "Failed to serialize STATS");
        return false;
    }
    return answerXml(*stats, "Failed to serialize STATS");
}

void HttpAppServer::DistributeUpdates()
{
    (void)distributeOneEvent();
}

void HttpAppServer::DistributeRemainingUpdates()
{
    // An event that cannot be serialized still counts as handled, so it is dropped and the loop
    // goes on.
    while (distributeOneEvent()) {
    }
}

bool HttpAppServer::distributeOneEvent()
{
    std::unique_ptr<PeerClientEvent> event = ClientEventSink::PopEvent();
    if (!event)
        return false;
    TPN_LOG(TPN_INFO, "HttpAppServer distributeUpdatesToSubscribers");
    XmlBuffer buffer;
    buffer.isText = true;
    if (!TpnXml::SerializeToBuffer(buffer, *event)) {
        TPN_ASSERT(false);
        return true;
    }
    std::unique_ptr<unsigned char[]> owned(buffer.data);
    std::string text(reinterpret_cast<const char*>(buffer.data), textLength(buffer));
    // Each event ends in CRLF, which separates events on the subscriber stream; the length sent in
    // the head includes it.
    text += "\r\n";
    HttpCore& server = *_httpServer;
    server.contentType = "text/plain";
    server.bytesSent += static_cast<int64_t>(text.size());
    server.BroadcastHead(static_cast<int64_t>(text.size()));
    server.QueueToSubscribers(text.data(), text.size());
    return true;
}
