// ClientContent.db: the object, its tables, the worker loop, the write
// queue of raw pieces, the transcoded-file store, the size and the deletes.
#include "engine/ClientContentCache.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cinttypes>

#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "foundation/TpnLog.h"
#include "foundation/TpnRandom.h"
#include "library/SqlText.h"

namespace {

// Created on every open with "if not exists", so running them again is harmless. SEGMENTS holds
// raw pieces, TFSEGMENTS holds pieces of transcoded files, and PEERS holds one database signature
// per peer.
constexpr const char* kTableStatements[] = {
    "create table if not exists SEGMENTS ( Id integer primary key not null, PeerId integer not null, RemoteId "
    "integer not null, DateAdded integer not null, DateUsed integer not null, FileSize integer, Offset integer not "
    "null, Size integer not null, Data blob )",
    "create index if not exists SEGMENTS_PEERID_REMOTEID_INDEX on SEGMENTS( PeerId, RemoteId )",
    "create table if not exists TFSEGMENTS ( Id integer primary key not null, PeerId integer not null, RemoteId "
    "integer not null, DateAdded integer not null, DateUsed integer not null, FileSize integer, Offset integer not "
    "null, Size integer not null, Data blob )",
    "create index if not exists TFSEGMENTS_PEERID_REMOTEID_INDEX on TFSEGMENTS( PeerId, RemoteId )",
    "create table if not exists PEERS ( Id integer primary key not null, PeerId integer not null, DatabaseSignature "
    "integer not null )",
};

// The worker's longest sleep when there is nothing to do.
constexpr int kIdleWaitMs = 100;
// Longest id list of one delete statement: the statement must stay below
// 1024 bytes, and its format takes 54 of them.
constexpr size_t kMaxIdListLength = (512 - 54) * 2;

// The first request id: a random non-zero value from two 15-bit draws, as
// the counter's range has always been.
uint32_t firstRequestId()
{
    // Each draw is in 0..32767, so the product is at most 16383 * 32767 and fits in 32 bits. The
    // loop draws again whenever the first draw is below 2 or the second is 0, since either makes
    // the product 0.
    uint32_t id = 0;
    while (id == 0)
        id = static_cast<uint32_t>((tpnRand() & 0x7fff) / 2) * static_cast<uint32_t>(tpnRand() & 0x7fff);
    return id;
}

// Casts to long long so that every int64_t can be passed to a %lld format whatever type int64_t is
// on the platform.
long long wide(int64_t value)
{
    return static_cast<long long>(value);
}

} // namespace

// Starts with a default network timeout of 15. The configured receive timeout, when there is a
// config, replaces it in the body.
ClientContentCache::ClientContentCache(FileRequester* manager, ClientCache& clientCache,
                                       const TpnFilePath& databaseFolder, unsigned int maxMBytes,
                                       const WallClock& clock)
    : ClientContentCacheBase(1),
      _manager(manager),
      _clientCache(clientCache),
      _clock(clock),
      _databasePath(databaseFolder),
      _maxMBytes(maxMBytes),
      // As an unsigned 32-bit value, as it was always computed: a limit that
      // wraps to 0 switches caching off.
      _maxKBytes(static_cast<uint32_t>(maxMBytes * 1024u)),
      _networkTimeout(15),
      _policySteps(buildCachePolicySteps()),
      _nextReadRequestId(firstRequestId())
{
    _databasePath.AppendComponent(TpnUtf16String(u"ClientContent.db"));
    // The configured value is divided by 1000, so a value of 30000 gives a timeout of 30.
    if (TheConfig)
        _networkTimeout = TheConfig->XmlDefaults().ClientConfig.SppReceiveTimeout / 1000;
    TPN_ASSERT(_networkTimeout * 2 <= kFileRequestTimeout); // NETWORK_TIMEOUT < FILE_REQUEST_TIMEOUT
    // The worker waits on this counter. Without it, waitForWork sleeps in fixed steps and new work
    // waits up to kIdleWaitMs.
    _wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_wakeFd == -1)
        TPN_LOG(TPN_ERROR, "ClientContentCache: no wake-up descriptor, the worker polls every %d ms", kIdleWaitMs);
}

ClientContentCache::~ClientContentCache()
{
    // The pending read requests are swapped out under the map lock, so that lock is not held while
    // each request is closed. Each request's own mutex is locked before it goes to closeRequest.
    std::map<uint32_t, std::unique_ptr<CacheReadRequest>> requests;
    {
        ScopedMutexLock lock(_readRequestMutex);
        requests.swap(_idReadRequestMap);
    }
    for (auto& entry : requests) {
        entry.second->mutex.Lock();
        closeRequest(std::move(entry.second));
    }
    if (_wakeFd != -1)
        close(_wakeFd);
}

// Logs the caller's message and returns false when the processor has not been initialized, so
// public calls made too early do nothing.
bool ClientContentCache::checkInitialized(const char* message)
{
    if (Processor::IsInitialized())
        return true;
    TPN_LOG(TPN_ERROR, "%s", message);
    return false;
}

// Asks for a reset whenever the kilobyte limit is 0, and that includes a limit that wrapped to 0
// in the constructor.
bool ClientContentCache::MustResetDatabase(DatabaseHandle&)
{
    return _maxKBytes == 0;
}

// Runs the statements in order and stops at the first failure, so a failed index leaves any later
// table uncreated.
bool ClientContentCache::InitializeTables(DatabaseHandle& handle)
{
    for (const char* statement : kTableStatements) {
        if (!handle.Execute(statement)) {
            TPN_LOG(TPN_ERROR, "SQL error");
            return false;
        }
    }
    return true;
}

bool ClientContentCache::Initialize()
{
    TPN_LOG(TPN_INFO, "ClientContentCache:Initialize() starts");
    // The database mutex serialises initialization against every other database user. A second
    // call after success returns true at once.
    ScopedMutexLock lock(_databaseMutex);
    if (Processor::IsInitialized())
        return true;
    if (!SqliteDatabase::IsInitialized()) {
        // Opens the database only when it is not open already. A failed open leaves the processor
        // uninitialized and returns false.
        if (!InitializeDatabase(_databasePath, kSchemaVersion))
            return false;
        // Every piece stored and every read (its DateUsed) is a commit of
        // its own; with the write-ahead log none of them waits for the disk.
        // A piece lost to a power cut is only fetched again.
        (void)UseWriteAheadLog();
    }
    {
        // Transcoded files whose stream an earlier run never finished.
        DatabaseHandle handle(_database.get());
        // A failure here is only logged; initialization still goes on.
        if (!handle.Execute(
                SqlText("delete from TFSEGMENTS where FileSize == %lld", wide(kUnclosedTranscodedFileSize)).c_str()))
            TPN_LOG(TPN_ERROR, "SQL error");
    }
    TPN_LOG(TPN_INFO, "ClientContentCache:Initialize() done");
    return Processor::Initialize();
}

void ClientContentCache::Shutdown()
{
    // The worker can be sleeping in poll, so wake() makes it see MustShutdown without waiting out
    // the timeout.
    Processor::Shutdown();
    wake();
}

void ClientContentCache::wake()
{
    if (_wakeFd == -1)
        return;
    uint64_t one = 1;
    // Adds 1 to the eventfd counter, and that makes the descriptor readable for the worker's poll.
    ssize_t written = write(_wakeFd, &one, sizeof(one));
    (void)written; // a full counter already wakes the worker
}

void ClientContentCache::waitForWork()
{
    // When the wake descriptor exists it is always entry 0, and after it come the stalled sockets,
    // each waiting until it can be written.
    std::vector<pollfd> entries;
    if (_wakeFd != -1)
        entries.push_back({_wakeFd, POLLIN, 0});
    for (int socket : _stalledSockets)
        entries.push_back({socket, POLLOUT, 0});
    if (entries.empty()) {
        (void)WaitForShutdownRequestFor(std::chrono::milliseconds(kIdleWaitMs));
        return;
    }
    // Waits at most kIdleWaitMs. The wake counter is read only when poll reports it readable, and
    // reading resets it to zero so a later poll blocks again.
    if (poll(entries.data(), entries.size(), kIdleWaitMs) > 0 && _wakeFd != -1 && (entries[0].revents & POLLIN)) {
        uint64_t count = 0;
        ssize_t got = read(_wakeFd, &count, sizeof(count));
        (void)got;
    }
}

bool ClientContentCache::Process(int threadIndex)
{
    TPN_ASSERT(0== threadIndex);
    TPN_LOG(TPN_INFO, "ClientContentCache:Process() starts");
    if (!IsInitialized()) {
        TPN_ASSERT(IsInitialized());
        return false;
    }
    TPN_LOG(TPN_INFO,
            "Client Content Database process() starting - current cache size %llu KB and max cache size %u MB",
            static_cast<unsigned long long>(GetCacheKBytes()), _maxMBytes);
    // Reads are served before writes, and the loop starts again right away after any work. Cleanup
    // runs only when both queues were idle, and the worker sleeps only when cleanup also did
    // nothing.
    while (!MustShutdown()) {
        bool served = processCacheReadRequest();
        bool stored = processWriteRequest();
        if (served || stored)
            continue;
        if (!runCleanupTick())
            waitForWork();
    }
    TPN_LOG(TPN_INFO, "ClientContentCache::Process() returns");
    return true;
}

uint64_t ClientContentCache::cacheKBytes(DatabaseHandle& handle)
{
    // Raw pieces count by their stored Size.
    int64_t raw = handle.QueryInt64("select sum(Size) from SEGMENTS");
    // A transcoded file counts once, by the FileSize of its row at offset 0. Files still being
    // streamed carry the unclosed marker and are left out.
    int64_t transcoded = handle.QueryInt64(
        SqlText("select sum(FileSize) from TFSEGMENTS where Offset == 0 and FileSize != %lld",
                wide(kUnclosedTranscodedFileSize))
            .c_str());
    // Negative sums are clamped to 0, and each table is rounded down to kilobytes on its own. For
    // example, 1500 raw bytes and 1500 transcoded bytes give 1 + 1 = 2 KB.
    return static_cast<uint64_t>(std::max<int64_t>(raw, 0)) / 1024 +
           static_cast<uint64_t>(std::max<int64_t>(transcoded, 0)) / 1024;
}

uint64_t ClientContentCache::GetCacheKBytes()
{
    if (!checkInitialized("GetCacheKBytes invoked before initialization of ClientContentCache"))
        return 0;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    return cacheKBytes(handle);
}

int ClientContentCache::usagePercent(DatabaseHandle& handle)
{
    // A limit of 0 means caching is off, so usage reads 0 and there is no division by zero.
    if (_maxKBytes == 0)
        return 0;
    // For example, 512 KB used with a 1024 KB limit gives 50. The result is capped at 1000000 so
    // that it fits an int.
    return static_cast<int>(std::min<uint64_t>(cacheKBytes(handle) * 100 / _maxKBytes, 1000000));
}

// ---- Signature and deletes ----

bool ClientContentCache::UpdatePeerDatabaseSignature(int peerId, int databaseSignature)
{
    if (!checkInitialized("UpdatePeerDatabaseSignature invoked before initialization of ClientContentCache"))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    bool stored = false;
    int storedSignature = 0;
    // Reads the signature stored for the peer. A missing row or a null column leaves stored false.
    if (handle.Query(SqlText("select DatabaseSignature from PEERS where PeerId == %d ", peerId).c_str())) {
        if (handle.FetchRow() && !handle.IsColumnNull("DatabaseSignature")) {
            stored = true;
            storedSignature = handle.GetColumnInt("DatabaseSignature");
        }
        handle.CloseQuery();
    }
    // An unchanged signature keeps the peer's content as it is.
    if (stored && storedSignature == databaseSignature)
        return true;
    TPN_LOG(TPN_WARNING, "CLIENT CONTENT CACHE: dropping all cached content for peer %d because of signature change",
            peerId);
    // Only a peer with a stored signature has content to drop. A new peer goes straight to the
    // insert, although the warning above is still logged.
    if (stored && !deleteFromCache(handle, peerId)) {
        TPN_LOG(TPN_ERROR, "ClientContentCache::UpdatePeerDatabaseSignature(): deleteFromCache() failed");
        return false;
    }
    // The old PEERS row was removed by deleteFromCache, so this leaves one row holding the new
    // signature.
    if (!handle.Execute(SqlText("insert into PEERS (PeerId,DatabaseSignature) values(%d,%d)", peerId,
                                databaseSignature)
                            .c_str())) {
        TPN_LOG(TPN_ERROR, "SQL error");
        return false;
    }
    return true;
}

bool ClientContentCache::deleteFromCache(DatabaseHandle& handle, int peerId)
{
    // The tables are cleared in this order, and the first failure stops the loop, leaving the
    // later tables untouched.
    for (const char* format : {"delete from SEGMENTS where PeerId == %d", "delete from TFSEGMENTS where PeerId == %d",
                               "delete from PEERS where PeerId == %d"}) {
        if (!handle.Execute(SqlText(format, peerId).c_str())) {
            TPN_LOG(TPN_ERROR, "SQL error");
            return false;
        }
    }
    return true;
}

bool ClientContentCache::DeleteFromCache(int peerId)
{
    if (!checkInitialized("DeleteFromCache invoked before initialization of ClientContentCache"))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    return deleteFromCache(handle, peerId);
}

bool ClientContentCache::DeleteFromCache(int peerId, const std::vector<unsigned int>& fileIds)
{
    if (!checkInitialized("DeleteFromCache invoked before initialization of ClientContentCache"))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // Failures inside are only logged, so this overload returns true whenever the cache is
    // initialized.
    deleteRemoteIds(handle, "SEGMENTS", peerId, fileIds);
    deleteRemoteIds(handle, "TFSEGMENTS", peerId, fileIds);
    return true;
}

std::vector<std::string> ClientContentCache::RemoteIdLists(const std::vector<unsigned int>& fileIds)
{
    std::vector<std::string> lists;
    std::string list;
    // Builds comma-separated lists. A list closes as soon as its length passes kMaxIdListLength or
    // the last id is added, so ids {1,2,3} give the single list "1,2,3". An empty input gives no
    // lists and so no statements.
    for (size_t i = 0; i < fileIds.size(); ++i) {
        if (!list.empty())
            list += ',';
        list += std::to_string(fileIds[i]);
        if (list.size() > kMaxIdListLength || i + 1 == fileIds.size()) {
            lists.push_back(std::move(list));
            list.clear();
        }
    }
    return lists;
}

void ClientContentCache::deleteRemoteIds(DatabaseHandle& handle, const char* table, int peerId,
                                         const std::vector<unsigned int>& fileIds)
{
    // Runs one delete per id list, and each list is bounded so the statement stays short.
    for (const std::string& list : RemoteIdLists(fileIds)) {
        std::string sql =
            SqlText("delete from %s where PeerId == %d and RemoteId in (%s)", table, peerId, list.c_str());
        TPN_ASSERT(1024 > sql.size()); // sizeof(sqlBuffer) > sqlLength
        if (!handle.Execute(sql.c_str()))
            TPN_LOG(TPN_ERROR, "SQL error");
    }
}

// ---- Write queue ----

bool ClientContentCache::queueOrDropWriteRequest(std::unique_ptr<CacheWriteRequest> request)
{
    // A null request is refused, and the caller learns this only from the false result.
    if (!request) {
        TPN_ASSERT(request); // adoptCacheWriteRequest
        return false;
    }
    {
        ScopedMutexLock lock(_writeQueueMutex);
        // The queue is bounded by total bytes rather than by count. A request that would pass
        // kMaxWriteQueueBytes is dropped and freed when the unique_ptr leaves scope.
        if (_writeRequestQueueByteSize + request->_size > kMaxWriteQueueBytes) {
            TPN_LOG(TPN_INFO,
                    "queueOrDropWriteRequest: dropping cache write requests ( %lld + %d over memory limit of %lld "
                    "bytes) - queue length is %zu",
                    wide(_writeRequestQueueByteSize), request->_size, wide(kMaxWriteQueueBytes),
                    _writeRequestQueue.size());
            return false;
        }
        _writeRequestQueueByteSize += request->_size;
        _writeRequestQueue.push_back(std::move(request));
    }
    // Wakes the worker after the queue lock is released, so it can pop the request at once.
    wake();
    return true;
}

std::unique_ptr<CacheWriteRequest> ClientContentCache::popWriteRequest()
{
    ScopedMutexLock lock(_writeQueueMutex);
    // An empty queue must have a byte total of 0, since every push adds a request's size and every
    // pop subtracts it.
    if (_writeRequestQueue.empty()) {
        TPN_ASSERT(_writeRequestQueueByteSize == 0);
        return nullptr;
    }
    // The queue is served oldest first, in the order the pieces arrived.
    std::unique_ptr<CacheWriteRequest> request = std::move(_writeRequestQueue.front());
    _writeRequestQueue.pop_front();
    TPN_ASSERT(_writeRequestQueueByteSize >= request->_size);
    _writeRequestQueueByteSize -= request->_size;
    return request;
}

bool ClientContentCache::processWriteRequest()
{
    // Returns whether a piece was taken, and the worker loop uses this to decide whether to sleep.
    std::unique_ptr<CacheWriteRequest> request = popWriteRequest();
    if (!request)
        return false;
    writeCacheSegment(*request);
    return true;
}

void ClientContentCache::writeCacheSegment(const CacheWriteRequest& request)
{
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // The piece covers the half-open range [begin, end) of the remote file.
    int64_t begin = request._offset;
    int64_t end = request._offset + request._size;
    // Narrows [begin, end) to [newBegin, newEnd); false when that is empty.
    auto trimPiece = [](int64_t& first, int64_t& last, int64_t newFirst, int64_t newLast) {
        if (newFirst >= newLast) {
            TPN_LOG(TPN_INFO,
                    "New cache insertion at [ %lld, +%lld, %lld [ dropped as it is fully contained in existing "
                    "segment",
                    wide(first), wide(last - first), wide(last));
            return false;
        }
        TPN_LOG(TPN_INFO,
                "Cache insertion truncated from [ %lld, +%lld, %lld [ to [ %lld, +%lld, %lld [  because of overlap",
                wide(first), wide(last - first), wide(last), wide(newFirst), wide(newLast - newFirst), wide(newLast));
        first = newFirst;
        last = newLast;
        return true;
    };
    const int peerId = request._peerId;
    const unsigned int remoteId = request._remoteId;
    // The lowest start of a piece that covers the new end, then the highest
    // end of a piece that covers the new begin: the new piece is cut back to
    // what they leave, or dropped when nothing is left.
    const int64_t a = handle.QueryInt64(SqlText("select min(Offset) from SEGMENTS where  PeerId == %d and  RemoteId == "
                                                "%u and  Offset < %lld and  Offset+Size >= %lld",
                                                peerId, remoteId, wide(end), wide(end))
                                            .c_str());
    // For example, with [100,200) stored and [50,150) arriving, a is 100 and the new piece shrinks
    // to [50,100). With [120,180) arriving instead, 120 >= 100 and the piece is dropped.
    if (a > 0 && !trimPiece(begin, end, begin, a))
        return;
    // For example, with [100,200) stored and [150,300) arriving, b is 200 and the piece shrinks to
    // [200,300).
    const int64_t b = handle.QueryInt64(SqlText("select max(Offset+Size) from SEGMENTS where  PeerId == %d and  "
                                                "RemoteId == %u and  Offset <= %lld and  Offset+Size > %lld",
                                                peerId, remoteId, wide(begin), wide(begin))
                                            .c_str());
    if (b > 0 && !trimPiece(begin, end, b, end))
        return;
    const int64_t now = _clock.Now();
    // The blob starts at begin minus the request offset, so after the trim to [200,300) in the
    // example above it skips the first 50 bytes of the request data.
    if (!handle.ExecuteWithBlob(SqlText("insert into SEGMENTS( PeerId, RemoteId, DateAdded, DateUsed, FileSize, "
                                        "Offset, Size, Data) values( %d, %u, %lld, %lld, %lld, %lld, %lld, ?)",
                                        peerId, remoteId, wide(now), wide(now), wide(request._fileSize), wide(begin),
                                        wide(end - begin))
                                    .c_str(),
                                request._data.get() + (begin - request._offset), static_cast<int>(end - begin))) {
        TPN_LOG(TPN_ERROR, "SQL error");
        return;
    }
    TPN_LOG(TPN_INFO, "CacheWriteRequest inserted for peerId=%d remoteId=%u [ %lld, +%lld, %lld [", peerId, remoteId,
            wide(begin), wide(end - begin), wide(end));
    // Pieces the new one covers.
    if (!handle.Execute(SqlText("delete from SEGMENTS where  PeerId == %d and  RemoteId == %u and ( (%lld < Offset "
                                "and %lld >= Offset + Size) or  (%lld <= Offset and %lld > Offset + Size) )",
                                peerId, remoteId, wide(begin), wide(end), wide(begin), wide(end))
                            .c_str()))
        TPN_LOG(TPN_ERROR, "SQL error");
}

// ---- Transcoded-file store ----

bool ClientContentCache::writeTranscodedFileCacheSegment(int size, int peerId, unsigned int remoteId,
                                                         const unsigned char* data, int64_t offset)
{
    // Zero or negative sizes store nothing and return false.
    TPN_ASSERT(size);
    if (size <= 0)
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // Only the first piece checks for an existing entry. Later offsets are appended without that
    // check.
    if (offset == 0) {
        // The file is stored already, or another transfer is storing it.
        if (handle.QueryInt64(
                SqlText("select Id from TFSEGMENTS where  PeerId == %d and  RemoteId == %u ", peerId, remoteId)
                    .c_str()) != 0)
            return false;
    }
    const int64_t now = _clock.Now();
    // Every piece is stored with the unclosed marker as its FileSize. The cache size skips it, and
    // startup deletes it, until ConfirmTranscodedFileCache writes the total.
    if (!handle.ExecuteWithBlob(SqlText("insert into TFSEGMENTS( PeerId, RemoteId, DateAdded, DateUsed, FileSize, "
                                        "Offset, Size, Data) values( %d, %u, %lld, %lld, %lld, %lld, %d, ?)",
                                        peerId, remoteId, wide(now), wide(now), wide(kUnclosedTranscodedFileSize),
                                        wide(offset), size)
                                    .c_str(),
                                data, size)) {
        TPN_LOG(TPN_ERROR, "SQL error");
        return false;
    }
    TPN_LOG(TPN_INFO, "Inserted TranscodedFileCache entry for peerId=%d remoteId=%u [ %lld, +%d, %lld [", peerId,
            remoteId, wide(offset), size, wide(offset + size));
    return true;
}

bool ClientContentCache::ConfirmTranscodedFileCache(int peerId, unsigned int remoteId, int64_t totalSize)
{
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // Sets the total size on every row of the file, and that makes the file count toward the cache
    // size.
    if (!handle.Execute(SqlText("update TFSEGMENTS set FileSize=%lld where PeerId == %d and RemoteId == %u",
                                wide(totalSize), peerId, remoteId)
                            .c_str())) {
        TPN_LOG(TPN_ERROR, "SQL error");
        return false;
    }
    TPN_LOG(TPN_INFO, "Confirming TranscodedFileCache entries for peerId=%d remoteId=%u totalSize=%lld", peerId,
            remoteId, wide(totalSize));
    return true;
}

void ClientContentCache::AbortTranscodedFileCache(int peerId, unsigned int remoteId)
{
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // Deletes only rows still carrying the unclosed marker, so a file that was already confirmed
    // stays.
    if (!handle.Execute(SqlText("delete from TFSEGMENTS where PeerId == %d and RemoteId == %u and FileSize == %lld",
                                peerId, remoteId, wide(kUnclosedTranscodedFileSize))
                            .c_str())) {
        TPN_LOG(TPN_ERROR, "SQL error");
        return;
    }
    TPN_LOG(TPN_INFO, "Aborting TranscodedFileCache entries for peerId=%d remoteId=%u", peerId, remoteId);
}

int64_t ClientContentCache::GetTranscodedFileSize(int peerId, unsigned int remoteId)
{
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // The unclosed marker is returned when there is no offset-0 row, when its FileSize is null, or
    // while the file is not yet confirmed.
    int64_t size = kUnclosedTranscodedFileSize;
    if (handle.Query(SqlText("select FileSize from TFSEGMENTS where  PeerId == %d and  RemoteId == %u and Offset == 0",
                             peerId, remoteId)
                         .c_str())) {
        if (handle.FetchRow() && !handle.IsColumnNull("FileSize"))
            size = handle.GetColumnInt64("FileSize");
        handle.CloseQuery();
    }
    return size;
}
