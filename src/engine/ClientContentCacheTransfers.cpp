// Transfers of buddies' files to local players: the registry of transfers,
// the start of one, the worker's serving pass from the cache, and the
// buddies' answers copied to the players and into the cache.
#include <chrono>
#include <climits>
#include <thread>

#include "engine/ClientCache.h"
#include "engine/ClientContentCache.h"
#include "foundation/TpnLog.h"
#include "library/SqlText.h"

namespace {

// Read ahead of a raw answer: the first piece and half of the next.
constexpr int kRawPrefetch = 196608;
// 32 KiB for the first read plus half of the next (32768 + 16384), in the same pattern as the raw
// read-ahead.
constexpr int kTranscodedPrefetch = 49152;
// How long a network thread waits at a time: for the worker to finish the
// cached part of a transfer, for room in a player's socket.
constexpr std::chrono::milliseconds kNetworkWaitStep(10);
// The longest single wait for room in a player's socket inside writeAll; the stall clock is
// checked again after each wait.
constexpr int kWritableWaitMs = 100;

// Matches the %lld format on platforms where int64_t is long.
long long wide(int64_t value)
{
    return static_cast<long long>(value);
}

// All other types are served as raw bytes, with offsets in bytes and pieces from SEGMENTS.
bool isTranscodedType(XRequestType type)
{
    return type == XREQUEST_TYPE_ITUNES || type == XREQUEST_TYPE_WINAMP || type == XREQUEST_TYPE_EDGE64K;
}

// Winamp asks for constant-rate MP3 or WMA at 128 and the 64K edge type for MP3 at 64. Every other
// type, iTunes among them, asks for four formats at 160 with VBR allowed. The bandwidth fields
// stay zero.
ClientSupportProfile profileFor(XRequestType type)
{
    ClientSupportProfile profile;
    profile.bitRateThreshold = 0;
    profile.bandwidthAvailable = 0;
    profile.bandwidthUsed = 0;
    switch (type) {
    case XREQUEST_TYPE_WINAMP:
        profile.fileFormatsSupported = {FILETYPE_MP3, FILETYPE_WMA};
        profile.requestedBitRate = 128;
        profile.vbrSupported = false;
        break;
    case XREQUEST_TYPE_EDGE64K:
        profile.fileFormatsSupported = {FILETYPE_MP3};
        profile.requestedBitRate = 64;
        profile.vbrSupported = false;
        break;
    default:
        profile.fileFormatsSupported = {FILETYPE_M4P, FILETYPE_M4V, FILETYPE_M4A, FILETYPE_MP3};
        profile.requestedBitRate = 160;
        profile.vbrSupported = true;
        break;
    }
    return profile;
}

// Reads the rest of a stream and drops it; false when a read fails.
bool discardRest(InputStreamInterface& stream)
{
    // Any non-negative count passes, including fewer bytes than asked for.
    return stream.Skip(INT_MAX) >= 0;
}

} // namespace

// ---- Registry ----

CacheReadRequest* ClientContentCache::addCacheReadRequest(std::unique_ptr<CacheReadRequest> request)
{
    // A null request trips the assertion, and nothing is registered.
    if (!request) {
        TPN_ASSERT(request); // adoptCacheReadRequest
        return nullptr;
    }
    CacheReadRequest* added = request.get();
    ScopedMutexLock lock(_readRequestMutex);
    // Example: a next id of UINT32_MAX that is free is used, and the counter wraps to 0, which the
    // next call skips to reach 1.
    uint32_t requestId = _nextReadRequestId;
    TPN_ASSERT(_idReadRequestMap.find(requestId) == _idReadRequestMap.end());
    // 0 marks an answer without an id, and a live id is never given twice.
    while (requestId == 0 || _idReadRequestMap.count(requestId) != 0)
        ++requestId;
    _nextReadRequestId = requestId + 1;
    added->_requestId = requestId;
    _idReadRequestMap[requestId] = std::move(request);
    // The request is locked while the map mutex is still held, so the worker's TryLock pass never
    // sees it unlocked. The caller gets it locked and must either unlock or end it.
    added->mutex.Lock();
    return added;
}

CacheReadRequest* ClientContentCache::findAndLockReadRequest(uint32_t requestId)
{
    ScopedMutexLock lock(_readRequestMutex);
    auto found = _idReadRequestMap.find(requestId);
    if (found == _idReadRequestMap.end())
        return nullptr;
    // The request mutex is taken under the map mutex, in the documented order. This can wait for
    // another thread that is using the request.
    found->second->mutex.Lock();
    return found->second.get();
}

// Used by the buddy's answers. While the worker still serves the cached part, this polls every 10
// ms and drops the request lock each time so the worker can take it.
CacheReadRequest* ClientContentCache::lockReadRequestForNetwork(uint32_t requestId)
{
    for (;;) {
        CacheReadRequest* request = findAndLockReadRequest(requestId);
        if (request == nullptr || !request->_readFromCache)
            return request;
        // The worker still sends the cached bytes that come first.
        if (!request->_outputStream->IsWritable() || MustShutdown()) {
            // A player that went away, or a shutdown, ends the transfer here instead of waiting
            // any longer.
            unlockAndDeleteReadRequest(request);
            return nullptr;
        }
        request->mutex.Unlock();
        std::this_thread::sleep_for(kNetworkWaitStep);
    }
}

void ClientContentCache::unlockReadRequest(CacheReadRequest* request)
{
    // Only live transfers are handed back; a stream that can no longer be written is expected to
    // be ended instead.
    TPN_ASSERT(request->_outputStream->IsWritable());
    request->mutex.Unlock();
}

void ClientContentCache::unlockAndDeleteReadRequest(CacheReadRequest* request)
{
    // Copied first: once unlocked, the serving pass may end the request.
    const uint32_t requestId = request->_requestId;
    request->mutex.Unlock();
    std::unique_ptr<CacheReadRequest> owned;
    {
        // Both the id and the pointer must match, so a newer request that reuses the id is left
        // alone.
        ScopedMutexLock lock(_readRequestMutex);
        auto found = _idReadRequestMap.find(requestId);
        if (found == _idReadRequestMap.end() || found->second.get() != request)
            return; // another thread ended it
        owned = std::move(found->second);
        // Locking again waits out any thread that took the request between the unlock and this
        // point; once it is out of the map, no one else can find it.
        owned->mutex.Lock();
        _idReadRequestMap.erase(found);
    }
    TPN_LOG(TPN_INFO, "ClientContentCache::unlockAndDeleteReadRequest(): deleting cacheReadRequest requestid=%u "
                      "peerid=%d remoteId=%u",
            owned->_requestId, owned->_peerId, owned->_remoteId);
    closeRequest(std::move(owned));
}

// The stream is closed and the mutex released before the request is destroyed, when request goes
// out of scope at the end of the call.
void ClientContentCache::closeRequest(std::unique_ptr<CacheReadRequest> request)
{
    request->_outputStream->Close();
    request->mutex.Unlock();
}

size_t ClientContentCache::ReadRequestCount()
{
    ScopedMutexLock lock(_readRequestMutex);
    return _idReadRequestMap.size();
}

// ---- Requests to the buddy ----

bool ClientContentCache::requestFile(XRequestType type, unsigned int remoteId, const Peer& peer, uint32_t requestId,
                                     int64_t offset)
{
    // The byte offset is narrowed to unsigned int for the request, and seconds stay 0 for raw
    // requests.
    XRequestFile request(requestId, remoteId, type, static_cast<unsigned int>(offset));
    request.offsetInSeconds = 0;
    // Without a manager no request can be sent, so the answer is false.
    return _manager != nullptr && _manager->RequestFile(peer, request);
}

bool ClientContentCache::requestFileWithProfile(const Peer& peer, uint32_t requestId, unsigned int remoteId,
                                                XRequestType type, unsigned int seconds, int64_t offsetInBytes)
{
    // Both the start second and the caller's byte offset go to the buddy, together with the format
    // profile of the type.
    XRequestFileWithProfile request(profileFor(type), requestId, remoteId, seconds,
                                    static_cast<unsigned int>(offsetInBytes));
    return _manager != nullptr && _manager->RequestFileWithProfile(peer, request);
}

// Walks from piece to piece: each query finds the piece covering the offset and jumps to its end.
// Example: from 0, with [0,131072) and [131072,262144) stored and nothing at 262144, the result is
// 262144. A failed query also stops the walk.
int64_t ClientContentCache::getContiguousCachedEnd(const CacheReadRequest& request)
{
    TPN_ASSERT(XREQUEST_TYPE_RAW == request._requestType);
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    int64_t offset = request._offset;
    while (offset < request._endOffset) {
        if (!handle.Query(SqlText("select Offset, Size from SEGMENTS where  PeerId == %d and  RemoteId == %u and  "
                                  "%lld >= Offset and  %lld < Offset + Size ",
                                  request._peerId, request._remoteId, wide(offset), wide(offset))
                              .c_str()))
            break;
        bool found = handle.FetchRow();
        if (found)
            offset = handle.GetColumnInt64("Offset") + handle.GetColumnInt64("Size");
        handle.CloseQuery();
        if (!found)
            break;
    }
    return offset;
}

// ---- Start of a transfer ----

bool ClientContentCache::AsyncWriteXFileToSocket(int socket, const std::string& head, const Peer& peer, int peerId,
                                                 const XFile& file, XRequestType requestType,
                                                 unsigned int offsetInSeconds, int64_t offsetInBytes)
{
    if (!checkInitialized("AsyncWriteXFileToSocket invoked before initialization of ClientContentCache"))
        return false;
    // An offline buddy cannot answer, so nothing starts and the caller keeps the socket.
    if (!_clientCache.IsPeerServerOnline(peer))
        return false;
    auto created = std::make_unique<CacheReadRequest>();
    created->_peerId = peerId;
    created->_peer = peer;
    created->_remoteId = file.id;
    created->_requestType = requestType;
    created->_endOffset = file.size;
    bool allInCache = false;
    CacheReadRequest* request = nullptr;
    if (isTranscodedType(requestType)) {
        // For transcoded types _offset first holds the requested second; it becomes a byte
        // position only when the whole stream is cached.
        created->_offset = offsetInSeconds;
        created->_requestedSeconds = offsetInSeconds;
        created->_askedOffset = offsetInBytes;
        // The request is registered and locked before the buddy is asked, so an early answer finds
        // the id and waits on the lock.
        request = addCacheReadRequest(std::move(created));
        // With caching off, the stream counts as not cached.
        int64_t size = cachingOn() ? GetTranscodedFileSize(peerId, file.id) : kUnclosedTranscodedFileSize;
        allInCache = size != kUnclosedTranscodedFileSize;
        TPN_LOG(TPN_INFO,
                "ClientContentCache::AsyncWriteXFileToSocket(iTunes): fileId=%u  offset=%usec allInCache=%d size=%u "
                "transcodedSize=%lld from peer-server <%s> to socket %d",
                file.id, offsetInSeconds, allInCache ? 1 : 0, file.size, wide(size), peer.GetDisplayName().c_str(),
                socket);
        // Example: 60 s into a song with stoptime 240000 and a stream of 4,000,000 bytes starts at
        // 60 x 4,000,000 x 1000 / 240000 = 1,000,000.
        if (allInCache) {
            request->_endOffset = size;
            const unsigned int stoptime = file.music.stoptime;
            // seconds x size x 1000 passes 64 bits for long songs and big files.
            request->_offset = stoptime == 0 ? 0
                                             : static_cast<int64_t>(static_cast<unsigned __int128>(offsetInSeconds) *
                                                                    static_cast<uint64_t>(size) * 1000u / stoptime);
        } else if (!requestFileWithProfile(peer, request->_requestId, file.id, requestType, offsetInSeconds,
                                           offsetInBytes)) {
            unlockAndDeleteReadRequest(request);
            TPN_LOG(TPN_ERROR, "ClientContentCache::AsyncWriteXFileToSocket(iTunes): failed to RequestFileWithProfile()");
            return false;
        } else {
            request->_networkAsked = true;
        }
        request->_readFromCache = allInCache;
    } else {
        created->_offset = offsetInBytes;
        request = addCacheReadRequest(std::move(created));
        // With caching off, the first missing byte is the requested one, so the buddy is asked for
        // everything.
        int64_t missing = cachingOn() ? getContiguousCachedEnd(*request) : offsetInBytes;
        TPN_LOG(TPN_INFO,
                "ClientContentCache::AsyncWriteXFileToSocket(raw): fileId=%u  offset=%lld offsetMissing=%lld size=%u "
                "from peer-server <%s> to socket %d",
                file.id, wide(offsetInBytes), wide(missing), file.size, peer.GetDisplayName().c_str(), socket);
        allInCache = missing >= request->_endOffset;
        if (allInCache) {
            request->_readFromCache = true;
        } else {
            // Example: a 1,000,000-byte file asked from 0 with bytes 0 to 262143 cached: the buddy
            // is asked from 262144, and the worker sends the first 262144 bytes before the answer
            // is let through.
            if (!requestFile(requestType, file.id, peer, request->_requestId, missing)) {
                unlockAndDeleteReadRequest(request);
                TPN_LOG(TPN_ERROR, "ClientContentCache::AsyncWriteXFileToSocket(raw): failed to RequestFile()");
                return false;
            }
            request->_networkAsked = true;
            request->_askedOffset = missing;
            // The cache sends up to the first missing byte while the buddy
            // is asked for the bytes from there on.
            request->_readFromCache = offsetInBytes < missing;
        }
    }
    if (allInCache)
        TPN_LOG(TPN_INFO,
                "ClientContentCache::AsyncWriteXFileToSocket(): skipping network request (ALL IN CACHE) for "
                "peerId=%d remoteId=%u",
                peerId, file.id);
    const int64_t now = _clock.Now();
    // _waitingSince marks a request that waits for the buddy; the worker's time-out counts from
    // it.
    if (!request->_readFromCache)
        request->_waitingSince = now;
    request->_lastProgress = now;
    if (socket != -1)
        (void)request->_outputStream->AttachSocket(socket);
    // The head is sent with body false, so it is not counted in _bodyBytesSent, which only tracks
    // file bytes.
    if (writeAll(*request, reinterpret_cast<const unsigned char*>(head.data()), static_cast<int>(head.size()),
                 false)) {
        unlockReadRequest(request);
        TPN_LOG(TPN_INFO, "ClientContentCache::AsyncWriteXFileToSocket(): success (socket %d)", socket);
        // The worker may have a cached part to send.
        wake();
        return true;
    }
    TPN_LOG(TPN_ERROR, "ClientContentCache::AsyncWriteXFileToSocket(): failed to write http headers to socket %d",
            socket);
    // The caller keeps the socket.
    request->_outputStream->ReleaseSocket();
    unlockAndDeleteReadRequest(request);
    return false;
}

// ---- Writing to players ----

bool ClientContentCache::writeAll(CacheReadRequest& request, const unsigned char* data, int length, bool body)
{
    // Blocks until every byte is taken. Each empty try checks for shutdown and for 120 s without
    // progress since _lastProgress, which may date from before this call, then waits up to 100 ms
    // for room.
    int done = 0;
    while (done < length) {
        int taken = request._outputStream->WriteSome(data + done, length - done);
        if (taken < 0)
            return false;
        if (taken > 0) {
            done += taken;
            request._lastProgress = _clock.Now();
            continue;
        }
        if (MustShutdown())
            return false;
        if (_clock.Now() - request._lastProgress >= kStalledPlayerSeconds) {
            TPN_LOG(TPN_WARNING, "ClientContentCache: player of request %u took nothing for %lld seconds, dropping it",
                    request._requestId, wide(kStalledPlayerSeconds));
            return false;
        }
        (void)request._outputStream->WaitWritable(kWritableWaitMs);
    }
    // Body bytes are counted only once the whole buffer has gone out.
    if (body)
        request._bodyBytesSent += length;
    return true;
}

bool ClientContentCache::flushPending(CacheReadRequest& request, bool& progress)
{
    // Non-blocking: writes what the socket takes now. A full socket returns true with the rest
    // still pending; only 120 s without progress fails. Example: 1000 bytes in _pending with
    // _pendingStart 400 leave 600 to write, and once they are taken the buffer is cleared.
    while (request.PendingCount() > 0) {
        int taken = request._outputStream->WriteSome(request._pending.data() + request._pendingStart,
                                                     static_cast<int>(request.PendingCount()));
        if (taken < 0)
            return false;
        if (taken == 0) {
            if (_clock.Now() - request._lastProgress >= kStalledPlayerSeconds) {
                TPN_LOG(TPN_WARNING,
                        "ClientContentCache: player of request %u took nothing for %lld seconds, dropping it",
                        request._requestId, wide(kStalledPlayerSeconds));
                return false;
            }
            return true;
        }
        progress = true;
        request._lastProgress = _clock.Now();
        request._pendingStart += static_cast<size_t>(taken);
    }
    request._pending.clear();
    request._pendingStart = 0;
    return true;
}

// ---- Serving from the cache ----

bool ClientContentCache::processCacheReadRequest()
{
    // Works in two phases. Under the map mutex, requests serving from the cache are noted and
    // stale waits are removed; then each noted request is served without the map mutex.
    std::vector<uint32_t> noted;
    std::vector<std::unique_ptr<CacheReadRequest>> timedOut;
    const int64_t now = _clock.Now();
    {
        ScopedMutexLock lock(_readRequestMutex);
        for (auto entry = _idReadRequestMap.begin(); entry != _idReadRequestMap.end();) {
            CacheReadRequest* request = entry->second.get();
            if (!request->mutex.TryLock()) {
                ++entry; // another thread sends for it now
                continue;
            }
            if (request->_readFromCache) {
                noted.push_back(entry->first);
            } else if (request->_waitingSince != 0) {
                const int64_t waited = now - request->_waitingSince;
                // Example: with _networkTimeout 15, a request that waited 30 s on an offline buddy
                // ends, while an online buddy gets until more than 119 s have passed. With
                // _networkTimeout 90, both cases need 180 s.
                if (!request->_outputStream->IsWritable() ||
                    (waited >= 2 * _networkTimeout &&
                     (!_clientCache.IsPeerServerOnline(request->_peerId) || waited > kFileRequestTimeout))) {
                    TPN_LOG(TPN_INFO,
                            "ClientContentCache::processCacheReadRequest(): timing out cacheReadRequest requestid=%u "
                            "peerid=%d remoteId=%u",
                            request->_requestId, request->_peerId, request->_remoteId);
                    // Taken out of the map while still locked, and closed only after the map mutex
                    // is released.
                    timedOut.push_back(std::move(entry->second));
                    entry = _idReadRequestMap.erase(entry);
                    continue;
                }
            }
            request->mutex.Unlock();
            ++entry;
        }
    }
    for (auto& request : timedOut)
        closeRequest(std::move(request));
    // Rebuilt on each pass for waitForWork, which waits on these sockets for room.
    _stalledSockets.clear();
    bool served = false;
    for (uint32_t requestId : noted) {
        // Looked up again by id, since the transfer may have ended between the two phases.
        CacheReadRequest* request = findAndLockReadRequest(requestId);
        if (request == nullptr)
            continue;
        const int budget = request->_requestType == XREQUEST_TYPE_RAW ? kRawReadSize : kTranscodedReadSize;
        // readFromCache runs for every noted request, whatever served already holds.
        served = readFromCache(request, budget) || served;
    }
    return served;
}

bool ClientContentCache::readFromCache(CacheReadRequest* request, int budget)
{
    bool progress = false;
    if (!flushPending(*request, progress)) {
        TPN_LOG(TPN_ERROR, "FAILED to writing buffer from blob to output stream");
        unlockAndDeleteReadRequest(request);
        return progress;
    }
    // Bytes are still pending, so nothing new is read and the socket is noted as stalled.
    if (request->PendingCount() > 0) {
        _stalledSockets.push_back(request->_outputStream->Socket());
        unlockReadRequest(request);
        return progress;
    }
    const bool raw = request->_requestType == XREQUEST_TYPE_RAW;
    const char* table = raw ? "SEGMENTS" : "TFSEGMENTS";
    const int64_t begin = request->_offset;
    int64_t sent = 0;
    bool more = true;
    bool failed = false;
    {
        ScopedMutexLock lock(_databaseMutex);
        DatabaseHandle handle(_database.get());
        // sent <= budget lets one more piece start once the budget is reached exactly, so a pass
        // can send up to one piece beyond it; for example, 131072 bytes sent still reads once
        // more.
        while (request->_offset < request->_endOffset && sent <= budget) {
            const int64_t offset = request->_offset;
            if (!handle.Query(SqlText("select Id, FileSize, Offset, Size, Data from %s where  PeerId == %d and  "
                                      "RemoteId == %u and  %lld >= Offset and  %lld < Offset + Size ",
                                      table, request->_peerId, request->_remoteId, wide(offset), wide(offset))
                                  .c_str()) ||
                !handle.FetchRow()) {
                // When no piece covers the offset there is a gap, and the cache has nothing more
                // in order for this transfer.
                handle.CloseQuery();
                more = false;
                break;
            }
            const int64_t rowId = handle.GetColumnInt64("Id");
            const int64_t fileSize = handle.GetColumnInt64("FileSize");
            const int64_t segmentOffset = handle.GetColumnInt64("Offset");
            const int64_t segmentSize = handle.GetColumnInt64("Size");
            const void* blobData = nullptr;
            int blobSize = 0;
            const bool blobOk = handle.GetDataBlob(&blobData, &blobSize);
            // A row that does not hold what it says is never sent from: it
            // goes, and its bytes come from the buddy instead.
            const bool sound = blobOk && blobData != nullptr && blobSize > 0 && blobSize == segmentSize &&
                               offset >= segmentOffset && offset < segmentOffset + blobSize &&
                               (raw || fileSize != kUnclosedTranscodedFileSize) &&
                               segmentOffset + segmentSize <= fileSize;
            // A piece of a transcoded stream that was never confirmed (FileSize -1) also fails the
            // test, so an unfinished stream is never served.
            if (!sound) {
                handle.CloseQuery();
                TPN_LOG(TPN_ERROR, "ClientContentCache: deleting inconsistent %s row %lld (size %lld, blob %d)",
                        table, wide(rowId), wide(segmentSize), blobSize);
                if (!handle.Execute(SqlText("delete from %s where Id == %lld", table, wide(rowId)).c_str()))
                    TPN_LOG(TPN_ERROR, "SQL error");
                more = false;
                break;
            }
            const int64_t offsetInBlob = offset - segmentOffset;
            // Example: offset 200000 in a piece at 131072 holding 131072 bytes gives offsetInBlob
            // 68928, and 62144 bytes go out unless the file ends sooner.
            const int toSend = static_cast<int>(std::min<int64_t>(blobSize - offsetInBlob, request->_endOffset - offset));
            const unsigned char* bytes = static_cast<const unsigned char*>(blobData) + offsetInBlob;
            const int taken = request->_outputStream->WriteSome(bytes, toSend);
            if (taken < 0) {
                handle.CloseQuery();
                failed = true;
                break;
            }
            // What the socket did not take is copied while the row is still open.
            if (taken < toSend)
                request->_pending.assign(bytes + taken, bytes + toSend);
            handle.CloseQuery();
            if (taken > 0) {
                progress = true;
                request->_lastProgress = _clock.Now();
            }
            // The offset moves past all toSend bytes, pending ones included; flushPending delivers
            // those on later passes.
            request->_offset += toSend;
            request->_bodyBytesSent += toSend;
            sent += toSend;
            // DateUsed is the age that the clean-up policy compares with.
            if (!handle.Execute(
                    SqlText("update %s set DateUsed=%lld where Id = %lld", table, wide(_clock.Now()), wide(rowId))
                        .c_str()))
                TPN_LOG(TPN_ERROR, "FAILED to update DateUsed");
            // A full socket ends the pass, and the rest waits for the next one.
            if (request->PendingCount() > 0)
                break;
        }
    }
    if (failed) {
        TPN_LOG(TPN_ERROR, "FAILED to writing buffer from blob to output stream");
        unlockAndDeleteReadRequest(request);
        return progress;
    }
    const bool partial = request->_offset < request->_endOffset;
    TPN_LOG(TPN_INFO,
            "CacheReadRequest reading from cache for peerId=%d remoteId=%u requestType=%s offset=%lld size=%lld (%s) %s",
            request->_peerId, request->_remoteId, raw ? "RAW" : "ITUNES", wide(begin), wide(sent),
            partial ? "served partial file" : "served whole file", more ? "may be more data in cache" : "");
    if (request->PendingCount() > 0) {
        _stalledSockets.push_back(request->_outputStream->Socket());
        unlockReadRequest(request);
        return progress;
    }
    // The transfer keeps serving from the cache only while more may be there and the file is
    // unfinished.
    request->_readFromCache = more && partial;
    if (!partial) {
        unlockAndDeleteReadRequest(request); // the player has the whole file
        return progress;
    }
    if (!request->_readFromCache) {
        // At a gap the buddy is asked for the rest, and _waitingSince starts the time-out.
        if (!askForGap(*request)) {
            unlockAndDeleteReadRequest(request);
            return progress;
        }
        request->_waitingSince = _clock.Now();
    }
    unlockReadRequest(request);
    return progress;
}

bool ClientContentCache::askForGap(CacheReadRequest& request)
{
    if (request._networkAsked)
        return true; // the answer asked for continues here, or meets the gap and asks again
    if (request._requestType == XREQUEST_TYPE_RAW) {
        TPN_LOG(TPN_WARNING, "ClientContentCache: bytes from %lld of remoteId=%u left the cache - asking the buddy",
                wide(request._offset), request._remoteId);
        if (!requestFile(XREQUEST_TYPE_RAW, request._remoteId, request._peer, request._requestId, request._offset))
            return false;
        // _askedOffset is what the answer's offset is matched against.
        request._askedOffset = request._offset;
    } else {
        // A transcoded stream can only be asked for from a second: that
        // fits only a player that got nothing yet.
        if (request._bodyBytesSent > 0) {
            TPN_LOG(TPN_WARNING, "ClientContentCache: transcoded remoteId=%u left the cache during its transfer",
                    request._remoteId);
            return false;
        }
        TPN_LOG(TPN_WARNING, "ClientContentCache: transcoded remoteId=%u left the cache - asking the buddy",
                request._remoteId);
        if (!requestFileWithProfile(request._peer, request._requestId, request._remoteId, request._requestType,
                                    request._requestedSeconds, request._askedOffset))
            return false;
        // _offset goes back to seconds, because the answer's offsetInSeconds is compared with it.
        request._offset = request._requestedSeconds;
    }
    request._networkAsked = true;
    return true;
}

// ---- Answers of the buddy ----

bool ClientContentCache::answerMatches(const CacheReadRequest& request, int peerId, const XResponseFile& response,
                                       const char* receiver)
{
    const bool raw = request._requestType == XREQUEST_TYPE_RAW;
    // A raw answer must start where it was asked from; transcoded answers are checked by seconds
    // in their receiver.
    const bool matches = request._networkAsked && peerId == request._peerId && response.fileId == request._remoteId &&
                         (!raw || response.offsetInBytes == request._askedOffset);
    if (!matches)
        TPN_LOG(TPN_ERROR,
                "ClientContentCache::%s(): answer (peer %d, file %u, offset %u) does not fit request %u (peer %d, "
                "file %u, offset %lld) - ending it",
                receiver, peerId, response.fileId, response.offsetInBytes, request._requestId, request._peerId,
                request._remoteId, wide(request._askedOffset));
    return matches;
}

CacheReadRequest* ClientContentCache::beginAnswer(const Peer& peer, const XResponseFile& response,
                                                  InputStreamInterface& stream, int prefetch, const char* receiver,
                                                  int& peerId)
{
    if (!IsInitialized()) {
        TPN_ASSERT(IsInitialized());
        return nullptr;
    }
    TPN_ASSERT(response.requestId);
    // 0 means the buddy is not known to the client cache.
    peerId = _clientCache.GetPeerServerIdByName(peer);
    if (peerId == 0) {
        TPN_LOG(TPN_ERROR, "ClientContentCache::%s(): receive XResponse from unknown peer server <%s>", receiver,
                peer.GetDisplayName().c_str());
        return nullptr;
    }
    // A failed read-ahead ends the transfer, once the worker has finished its cached part.
    if (!stream.Prefetch(prefetch)) {
        TPN_LOG(TPN_ERROR, "ClientContentCache::%s(): prefetch failure (last error %d)", receiver,
                stream.GetPrefetchedCount());
        if (CacheReadRequest* request = lockReadRequestForNetwork(response.requestId))
            unlockAndDeleteReadRequest(request);
        return nullptr;
    }
    // Returned locked; null when the transfer has ended or is not registered.
    return lockReadRequestForNetwork(response.requestId);
}

bool ClientContentCache::ReceiveXResponseRawFile(const Peer& peer, const XResponseFile& response,
                                                 InputStreamInterface& stream)
{
    const XResponseFile& responseFile = response;
    const int64_t fileSize = response.fileSize;
    TPN_ASSERT(responseFile.offsetInBytes <= responseFile.fileSize);
    TPN_ASSERT(static_cast<int64_t>(responseFile.offsetInBytes) + responseFile.length <= fileSize);
    int peerId = 0;
    CacheReadRequest* request = beginAnswer(peer, response, stream, kRawPrefetch, "ReceiveXResponseRawFile", peerId);
    if (request == nullptr)
        return false;
    TPN_ASSERT(XREQUEST_TYPE_RAW == request->_requestType);
    if (request->_requestType != XREQUEST_TYPE_RAW ||
        !answerMatches(*request, peerId, response, "ReceiveXResponseRawFile")) {
        unlockAndDeleteReadRequest(request);
        return false;
    }
    // From here this answer is in use, so a later gap has to ask again.
    request->_networkAsked = false;
    // Example: the buddy was asked from 262144 but the player still needs bytes from 200000. The
    // answer is dropped and a new one is asked for from 200000.
    if (response.offsetInBytes > request->_offset) {
        TPN_LOG(TPN_WARNING,
                "ClientContentCache::ReceiveXResponseRawFile(): gap in data (unlikely event) - resending a XRequestFile");
        if (requestFile(XREQUEST_TYPE_RAW, request->_remoteId, peer, request->_requestId, request->_offset)) {
            request->_networkAsked = true;
            request->_askedOffset = request->_offset;
            request->_waitingSince = _clock.Now();
            unlockReadRequest(request);
        } else {
            unlockAndDeleteReadRequest(request);
        }
        // False has the client processor renew the stream, so this answer is dropped.
        return false;
    }
    int64_t skipped = 0;
    // Example: the buddy was asked from 262144 while the cache, finding more pieces meanwhile,
    // sent up to 393216, so 131072 bytes of the answer are skipped, at most INT_MAX bytes per
    // Skip.
    if (request->_offset > response.offsetInBytes) {
        // The cache already sent the first part of this answer.
        const int64_t toSkip = request->_offset - response.offsetInBytes;
        while (skipped < toSkip) {
            const int piece = static_cast<int>(std::min<int64_t>(toSkip - skipped, INT_MAX));
            const int count = stream.Skip(piece);
            if (count != piece) {
                TPN_LOG(TPN_WARNING, "ClientContentCache::ReceiveXResponseRawFile(): giving up after failure in skip");
                unlockAndDeleteReadRequest(request);
                return false;
            }
            skipped += count;
        }
    }
    TPN_ASSERT(request->_offset == response.offsetInBytes + skipped);
    // The whole answer must fit under the limit. Example: a limit of 1,048,576 KiB, 1,048,000 KiB
    // cached and a 1024 KiB answer give 1,049,024, so the answer is not cached.
    bool caching = cachingOn() && GetCacheKBytes() + response.length / 1024 < _maxKBytes;
    if (!caching)
        TPN_LOG(TPN_INFO, "ClientContentCache::ReceiveXResponseRawFile(): not trying to cache.");
    int64_t pieceOffset = response.offsetInBytes + skipped;
    std::unique_ptr<unsigned char[]> buffer;
    while (request->_outputStream->IsWritable() && request->_offset < request->_endOffset) {
        // A new buffer is made after each queued piece, since the queue took the old one.
        if (!buffer)
            buffer = std::make_unique<unsigned char[]>(kRawReadSize);
        // Never reads beyond the file end that the player needs.
        const int wanted = static_cast<int>(std::min<int64_t>(kRawReadSize, request->_endOffset - request->_offset));
        const int count = stream.Read(buffer.get(), wanted);
        if (count == 0) {
            TPN_LOG(TPN_INFO, "ClientContentCache::ReceiveXResponseRawFile(): reach normally end of SPP stream.");
            break;
        }
        if (count < 0) {
            TPN_LOG(TPN_ERROR,
                    "ClientContentCache::ReceiveXResponseRawFile(): failure in SPP input stream with error %d. Giving "
                    "up.",
                    stream.GetPrefetchedCount());
            unlockAndDeleteReadRequest(request);
            return false;
        }
        if (!writeAll(*request, buffer.get(), count, true)) {
            TPN_LOG(TPN_ERROR,
                    "ClientContentCache::ReceiveXResponseRawFile(): FAILED while writing buffer of size %d from SPP to "
                    "outputStream",
                    count);
            unlockAndDeleteReadRequest(request);
            return false;
        }
        TPN_LOG(TPN_INFO, "ClientContentCache::ReceiveXResponseRawFile(): Wrote buffer of size %d from SPP to outputStream",
                count);
        request->_offset += count;
        // Pieces running past the file size are not stored, and a refused queue stops caching for
        // the rest of this answer.
        if (caching && pieceOffset + count <= fileSize) {
            auto piece = std::make_unique<CacheWriteRequest>();
            piece->_requestId = request->_requestId;
            piece->_peerId = peerId;
            piece->_remoteId = request->_remoteId;
            piece->_fileSize = fileSize;
            piece->_offset = pieceOffset;
            piece->_size = count;
            piece->_data = std::move(buffer);
            caching = queueOrDropWriteRequest(std::move(piece));
        }
        pieceOffset += count;
    }
    // Once the whole file is sent the transfer ends. If the player is still there but the answer
    // was short, it stays registered; if the player is gone, it ends.
    if (request->_outputStream->IsWritable() && request->_offset >= request->_endOffset) {
        TPN_LOG(TPN_INFO,
                "ClientContentCache::ReceiveXResponseRawFile(): closing normally output stream at the end of SPP data");
        unlockAndDeleteReadRequest(request);
    } else if (request->_outputStream->IsWritable()) {
        unlockReadRequest(request);
    } else {
        unlockAndDeleteReadRequest(request);
    }
    // True only when the rest of the stream was read without failure.
    return discardRest(stream);
}

bool ClientContentCache::ReceiveXResponseMusicFile(const Peer& peer, const XResponseFile& response,
                                                   InputStreamInterface& stream)
{
    int peerId = 0;
    CacheReadRequest* request =
        beginAnswer(peer, response, stream, kTranscodedPrefetch, "ReceiveXResponseMusicFile", peerId);
    if (request == nullptr)
        return false;
    TPN_ASSERT(XREQUEST_TYPE_ITUNES == request->_requestType || XREQUEST_TYPE_WINAMP == request->_requestType ||
               XREQUEST_TYPE_EDGE64K == request->_requestType);
    // The answer must start at the second that was last asked for.
    if (response.offsetInSeconds != request->_offset) {
        TPN_LOG(TPN_ERROR, "Assertion failure <%s>", "responseFile.offsetInSeconds == cacheReadRequest->_offset");
        TPN_LOG(TPN_ERROR, "ClientContentCache::ReceiveXResponseMusicFile(): offset mismatch: %u  !=  %lld",
                response.offsetInSeconds, wide(request->_offset));
        unlockAndDeleteReadRequest(request);
        return false;
    }
    if (!answerMatches(*request, peerId, response, "ReceiveXResponseMusicFile")) {
        unlockAndDeleteReadRequest(request);
        return false;
    }
    request->_networkAsked = false;
    uint64_t cacheKBytes = 0;
    // Only answers from second 0 are stored, so a stored stream starts at the start of the file.
    // The limit test uses the size before this answer.
    bool caching = cachingOn() && response.offsetInSeconds == 0 && (cacheKBytes = GetCacheKBytes()) < _maxKBytes;
    if (!caching)
        TPN_LOG(TPN_INFO,
                "ClientContentCache::ReceiveXResponseMusicFile(): not trying to cache (Offset In Seconds: %u) "
                "(GetCacheKBytes() : %llu)",
                response.offsetInSeconds, static_cast<unsigned long long>(cacheKBytes));
    auto buffer = std::make_unique<unsigned char[]>(kTranscodedReadSize);
    int64_t received = 0;
    bool failed = false;
    while (request->_outputStream->IsWritable()) {
        const int count = stream.Read(buffer.get(), kTranscodedReadSize);
        if (count < 0) {
            TPN_LOG(TPN_ERROR, "ClientContentCache::ReceiveXResponseMusicFile(): failure in SPP input stream with error %d.",
                    stream.GetPrefetchedCount());
            if (received == 0) {
                // The player gets a byte rather than an empty answer.
                const unsigned char zero = 0;
                (void)writeAll(*request, &zero, 1, true);
            }
            failed = true;
            break;
        }
        if (count == 0) {
            TPN_LOG(TPN_INFO, "ClientContentCache::ReceiveXResponseMusicFile(): reach normally end of SPP stream.");
            break;
        }
        if (!writeAll(*request, buffer.get(), count, true)) {
            TPN_LOG(TPN_ERROR,
                    "ClientContentCache::ReceiveXResponseMusicFile(): FAILED while writing buffer of size %d from SPP "
                    "to outputStream",
                    count);
            failed = true;
            break;
        }
        TPN_LOG(TPN_INFO,
                "ClientContentCache::ReceiveXResponseMusicFile(): Wrote buffer of size %d from SPP to outputStream",
                count);
        // Each piece is stored at its offset in the stream, the bytes received so far: 0, then
        // 32768, and so on.
        if (caching && !writeTranscodedFileCacheSegment(count, peerId, request->_remoteId, buffer.get(), received)) {
            TPN_LOG(TPN_WARNING,
                    "ClientContentCache::ReceiveXResponseMusicFile(): fail to writeTranscodedFileCacheSegment(), "
                    "aborting caching");
            caching = false;
            // A refused head leaves the copy of another transfer alone.
            if (received > 0)
                AbortTranscodedFileCache(peerId, request->_remoteId);
        }
        received += count;
    }
    buffer.reset();
    // A failed stream or player drops the partial copy.
    if (failed) {
        if (caching)
            AbortTranscodedFileCache(peerId, request->_remoteId);
        unlockAndDeleteReadRequest(request);
        return false;
    }
    // When the player has left, the copy is dropped and the buddy's stream is drained; true keeps
    // the stream from being renewed.
    if (!request->_outputStream->IsWritable()) {
        if (caching)
            AbortTranscodedFileCache(peerId, request->_remoteId);
        unlockAndDeleteReadRequest(request);
        (void)discardRest(stream);
        return true;
    }
    // Confirmed with the total received, which GetTranscodedFileSize returns from then on.
    if (caching)
        (void)ConfirmTranscodedFileCache(peerId, request->_remoteId, received);
    unlockAndDeleteReadRequest(request);
    TPN_LOG(TPN_INFO,
            "ClientContentCache::ReceiveXResponseMusicFile(): closing normally output stream at the end of SPP data");
    return discardRest(stream);
}

void ClientContentCache::ReceiveXResponseError(const XResponseFile& response)
{
    TPN_ASSERT(response.error != XRESPONSE_FILE_ERROR_OK);
    // An error answer ends the transfer at once, and nothing is asked again.
    if (CacheReadRequest* request = findAndLockReadRequest(response.requestId))
        unlockAndDeleteReadRequest(request);
    else
        TPN_LOG(TPN_WARNING, "ClientContentCache: cannot find request id (unlikely event)");
}
