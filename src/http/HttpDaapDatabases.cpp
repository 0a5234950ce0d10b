// What a DAAP share answers under "/databases": its one database, the songs
// (whole, or the changes between two revisions), the playlists, the items of
// one playlist, and the song files.
#include "http/HttpDaapServer.h"

#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "http/DaapListing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// Measures time since construction on the steady clock, for the durations in the end log lines. It
// has no restart.
class Stopwatch {
public:
    int Milliseconds() const
    {
        // Truncates to whole milliseconds and narrows to int, which spans about 24 days.
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - _start)
                                    .count());
    }

private:
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

// Room set aside per song of a listing: a song with every tag and short
// names is some 330 bytes. Pages reserved and never written cost no memory.
constexpr size_t kSongBytes = 512;

// Writes a delta answer's deleted ids as one mudl container of miid entries. With no ids it writes
// nothing, so no empty mudl appears.
void appendDeletedIds(DmapBuffer& answer, const std::vector<unsigned int>& ids)
{
    if (ids.empty())
        return;
    answer.BeginTag(DmapCode("mudl"));
    for (unsigned int id : ids)
        answer.AppendUInt32Tag(DmapCode("miid"), id);
    answer.EndTag();
}

// mstt, muty, mtco and mrco, which every listing starts with.
void beginListing(DmapBuffer& answer, uint32_t code, uint32_t delta, uint32_t total, uint32_t returned)
{
    // Opens the listing's own tag and leaves it open. The caller writes its mlcl and any mudl
    // after these four entries, then closes the tag with a final EndTag.
    answer.BeginTag(code);
    answer.AppendUInt32Tag(DmapCode("mstt"), 200);
    // muty is 1 for any non-zero delta and 0 for a full listing.
    answer.AppendByteTag(DmapCode("muty"), delta != 0 ? 1 : 0);
    answer.AppendUInt32Tag(DmapCode("mtco"), total);
    answer.AppendUInt32Tag(DmapCode("mrco"), returned);
}

} // namespace

bool HttpDaapServer::processDatabases(uint32_t currentRevision, const DaapServerRequest& request)
{
    // target is the asked revision, capped at the current one and raised to at least 1. base is
    // the delta, capped at target. Example: revision 5, delta 3 and current 7 give base 3, target
    // 5. Revision 0 gives target 1, and a delta of 4 then gives base 1.
    uint32_t target = std::min(request.revision, currentRevision);
    if (target < 1)
        target = 1;
    TPN_ASSERT(request.revision <= currentRevision);
    uint32_t base = std::min(request.delta, target);
    DaapDatabasePath path = parseDatabasePath(_httpServer->request.path);
    // A listing can be megabytes: none is built while the answers already
    // waiting to be read hold the server's bound.
    const bool listing = path.form == DaapDatabasePath::Form::Songs ||
                         path.form == DaapDatabasePath::Form::Containers ||
                         path.form == DaapDatabasePath::Form::ContainerItems;
    // A refused listing returns true: the refusal is the answer, so the dispatcher must not add a
    // 404.
    if (listing && _httpServer->RefuseWhileOutputFull())
        return true;
    switch (path.form) {
    case DaapDatabasePath::Form::DatabaseList:
        sendDatabaseList(request, base, target);
        return true;
    case DaapDatabasePath::Form::Songs:
        sendDatabase(request, base, target);
        return true;
    case DaapDatabasePath::Form::Song:
        // A song file request passes its result through; false becomes the dispatcher's 404.
        return sendSong(path.id);
    case DaapDatabasePath::Form::Containers:
        sendContainers(request, base, target);
        return true;
    case DaapDatabasePath::Form::ContainerItems:
        return sendContainer(request, base, target, path.id);
    case DaapDatabasePath::Form::Invalid:
        break;
    }
    // Only an invalid path reaches here, and the dispatcher answers it with 404.
    return false;
}

// Answers with a single database, id 1, named after the buddy. It gives the song count at target
// (filtered for iTunes the same way as the song listing) and the playlist count at target. mtco
// and mrco are both 1.
void HttpDaapServer::sendDatabaseList(const DaapServerRequest& request, uint32_t base, uint32_t target)
{
    TPN_LOG(TPN_INFO, "START DAAP sendDatabaseList (avdb): delta %d - fromRevision %d - toRevision %d", request.delta,
            base, target);
    Stopwatch stopwatch;
    bool iTunes = isITunesClient();
    std::string name;
    _clientCache->GetPeerServerDisplayNameById(_peerServerId, name);
    DmapBuffer answer;
    beginListing(answer, DmapCode("avdb"), request.delta, 1, 1);
    answer.BeginTag(DmapCode("mlcl"));
    answer.BeginTag(DmapCode("mlit"));
    answer.AppendUInt32Tag(DmapCode("miid"), 1);
    answer.AppendStringTag(DmapCode("minm"), name);
    answer.AppendUInt32Tag(DmapCode("mimc"),
                           static_cast<uint32_t>(_clientCache->CountDaapSongs(_peerServerId, target, iTunes)));
    answer.AppendUInt32Tag(DmapCode("mctc"),
                           static_cast<uint32_t>(_clientCache->CountDaapContainers(_peerServerId, target)));
    answer.EndTag();
    answer.EndTag();
    // The three EndTags close mlit, mlcl and the avdb tag opened by beginListing, in that order.
    answer.EndTag();
    sendDmapAnswer(answer);
    TPN_LOG(TPN_INFO, "END DAAP sendDatabaseList (avdb): delta %d - fromRevision %d - toRevision %d - in %d ms",
            request.delta, base, target, stopwatch.Milliseconds());
}

// A zero delta lists every song at target. Otherwise only the songs added between base and target
// are listed, followed by the ids deleted in that range. mtco is the whole count at target either
// way, while mrco is the number of songs listed: 1000 songs at target with 12 added gives mtco
// 1000 and mrco 12.
void HttpDaapServer::sendDatabase(const DaapServerRequest& request, uint32_t base, uint32_t target)
{
    TPN_LOG(TPN_INFO, "DAAP start sendDatabase (adbs): delta %d - fromRevision %d - toRevision %d", request.delta,
            base, target);
    Stopwatch stopwatch;
    bool iTunes = isITunesClient();
    auto total = static_cast<uint32_t>(_clientCache->CountDaapSongs(_peerServerId, target, iTunes));
    DmapBuffer answer;
    if (request.delta == 0) {
        // Reserving once avoids regrowing a buffer of megabytes: 10000 songs reserve 5,120,000
        // bytes.
        answer.Reserve(static_cast<size_t>(total) * kSongBytes);
        beginListing(answer, DmapCode("adbs"), request.delta, total, total);
        answer.BeginTag(DmapCode("mlcl"));
        // Written row by row: a whole library's songs are never all in memory.
        _clientCache->VisitDaapSongs(_peerServerId, target, iTunes,
                                     [&](const XFile& song) { writeSong(answer, song, request.meta); });
        answer.EndTag();
    } else {
        std::vector<XFile> songs;
        // Unlike the full listing, the added songs are first gathered into a vector.
        // processUpdate's stepping keeps their number to at most kMaxSongsPerUpdateStep where it
        // can.
        _clientCache->GetDaapAddedSongs(_peerServerId, base, target, songs, iTunes);
        beginListing(answer, DmapCode("adbs"), request.delta, total, static_cast<uint32_t>(songs.size()));
        answer.BeginTag(DmapCode("mlcl"));
        for (const XFile& song : songs) {
            TPN_ASSERT(song.isMusic);
            // The assert flags a non-music entry in debug builds; release builds skip it instead
            // of writing it.
            if (song.isMusic)
                writeSong(answer, song, request.meta);
        }
        answer.EndTag();
        appendDeletedIds(answer, _clientCache->GetDaapDeletedSongIds(_peerServerId, base, target, iTunes));
    }
    // Closes the adbs tag opened by beginListing.
    answer.EndTag();
    sendDmapAnswer(answer);
    TPN_LOG(TPN_INFO, "DAAP end sendDatabase (adbs): delta %d - fromRevision %d - toRevision %d - in %d ms",
            request.delta, base, target, stopwatch.Milliseconds());
}

// Lists the playlists at target. The library container comes first, then the others in the order
// GetDaapContainerIds gives them, with the library id skipped there so it appears once. The
// container ids deleted between base and target follow.
void HttpDaapServer::sendContainers(const DaapServerRequest& request, uint32_t base, uint32_t target)
{
    TPN_LOG(TPN_INFO, ">> sendContainers (aply): delta %d - fromRevision %d - toRevision %d", request.delta, base,
            target);
    bool iTunes = isITunesClient();
    std::unique_ptr<DaapContainer> libraryContainer =
        _clientCache->getDaapContainerById(_peerServerId, base, target, DAAP_LIBRARY_CONTAINER_ID, iTunes);
    TPN_ASSERT(libraryContainer.get() != NULL);
    std::vector<unsigned int> ids = _clientCache->GetDaapContainerIds(_peerServerId, target);
    // mtco and mrco are both the id count, for full and delta answers alike.
    auto count = static_cast<uint32_t>(ids.size());
    DmapBuffer answer;
    beginListing(answer, DmapCode("aply"), request.delta, count, count);
    answer.BeginTag(DmapCode("mlcl"));
    // A missing library container is left out rather than failing the whole answer.
    if (libraryContainer != nullptr)
        writeContainer(answer, *libraryContainer);
    for (unsigned int id : ids) {
        if (id == DAAP_LIBRARY_CONTAINER_ID)
            continue;
        // An id whose container comes back empty is skipped.
        if (std::unique_ptr<DaapContainer> container =
                _clientCache->getDaapContainerById(_peerServerId, base, target, id, iTunes))
            writeContainer(answer, *container);
    }
    answer.EndTag();
    appendDeletedIds(answer, _clientCache->GetDaapDeletedContainerIds(_peerServerId, base, target));
    answer.EndTag();
    sendDmapAnswer(answer);
    TPN_LOG(TPN_INFO, "%lu containers", static_cast<unsigned long>(count));
}

// Lists one playlist's items. A zero delta sends currentItems. A non-zero delta sends addedItems,
// then the removed items' ids as mudl. mtco is always the current item count: 50 current items
// with 3 added and 1 removed give mtco 50, mrco 3 and one miid in mudl.
bool HttpDaapServer::sendContainer(const DaapServerRequest& request, uint32_t base, uint32_t target,
                                   uint32_t containerId)
{
    std::unique_ptr<DaapContainer> container =
        _clientCache->getDaapContainerById(_peerServerId, base, target, containerId, isITunesClient());
    if (container == nullptr) {
        TPN_LOG(TPN_ERROR, "Failed to find container with Id=%d", containerId);
        // False becomes the dispatcher's 404 for an unknown playlist id.
        return false;
    }
    TPN_LOG(TPN_INFO, ">> sendContainer (apso): delta %d containerId=%d containerName=%s", request.delta,
            containerId, container->containerName.c_str());
    const std::vector<DaapContainerItem>& listed =
        request.delta != 0 ? container->addedItems : container->currentItems;
    DmapBuffer answer;
    beginListing(answer, DmapCode("apso"), request.delta, static_cast<uint32_t>(container->currentItems.size()),
                 static_cast<uint32_t>(listed.size()));
    answer.BeginTag(DmapCode("mlcl"));
    for (const DaapContainerItem& item : listed)
        writeContainerItem(answer, item);
    answer.EndTag();
    // Written like appendDeletedIds, but from the removed items' itemId fields. Nothing is written
    // when no item was removed.
    if (request.delta != 0 && !container->removedItems.empty()) {
        answer.BeginTag(DmapCode("mudl"));
        for (const DaapContainerItem& item : container->removedItems)
            answer.AppendUInt32Tag(DmapCode("miid"), item.itemId);
        answer.EndTag();
    }
    answer.EndTag();
    sendDmapAnswer(answer);
    return true;
}

// Streams one song file. The request is answered 404 unless the cache has the file, songFormat
// knows its format and the song is one the listings would show this client.
bool HttpDaapServer::sendSong(uint32_t songId)
{
    HttpCore& core = *_httpServer;
    std::unique_ptr<XFile> file = _clientCache->GetXFileById(_peerServerId, songId, 0);
    // Only what the listings show can be fetched: a hidden file, or a
    // protected one asked for by anyone but the user's own iTunes, is not found.
    bool iTunes = isITunesClient();
    if (file == nullptr || songFormat(*file) == nullptr ||
        !_clientCache->IsDaapSong(_peerServerId, songId, iTunes))
        return false;
    // Returning true keeps the dispatcher from sending a 404 on a socket that is already closed.
    if (!_clientCache->IsPeerServerOnline(_peerServerId)) {
        // No answer at all: the player notices the share is gone.
        int socket = core.clientSocket;
        core.DetachClient(socket);
        shutdown(socket, SHUT_RDWR);
        close(socket);
        // Reset after close, so the core holds no stale descriptor number.
        core.clientSocket = -1;
        return true;
    }
    // Any user agent not starting with "Winamp" is treated as iTunes for the transfer.
    XRequestType type =
        core.request.userAgent.compare(0, 6, "Winamp") == 0 ? XREQUEST_TYPE_WINAMP : XREQUEST_TYPE_ITUNES;
    // The injected sender, when set, replaces the base class's SendRemoteFile.
    bool sent = _sendRemoteFile ? _sendRemoteFile(core, *file, _peerServerId, _peer, type)
                                : SendRemoteFile(*file, _peerServerId, _peer, type);
    // The playing event is posted only when the hand-over started and the file is music. Its text
    // is the artist and album joined by a space.
    if (sent && file->isMusic)
        ClientEventSink::PostEvent(file->music.artist + " " + file->music.album,
                                   PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED);
    return sent;
}
