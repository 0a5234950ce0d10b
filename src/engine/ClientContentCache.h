// The content cache: ClientContent.db, the bytes of buddies' files fetched
// for playing, and the transfers of those files to local players.
//
// SEGMENTS holds raw pieces of files at their byte offsets (never
// overlapping within a file); TFSEGMENTS holds whole MP3 streams a buddy
// made for a file, piece after piece from its start, FileSize -1 until the
// stream ended normally; PEERS the library signature each buddy's content
// belongs to. Sizes, offsets and times are 64-bit in the file and in code.
//
// Threads: one worker stores the received raw pieces (through a write queue
// of at most 10 MiB), serves transfers from the cache and runs the clean-up.
// It never waits for a player: it hands each socket what it takes and serves
// the others in turn; a player taking nothing for 120 s is dropped. The
// client processors' threads deliver the buddies' answers; the HTTP servers'
// threads start transfers.
//
// Locks, in the order they may be taken: the read-request mutex (the map of
// transfers), a transfer's own mutex, the database mutex. The write-queue
// mutex is taken alone.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/CachePolicy.h"
#include "engine/CacheReadRequest.h"
#include "engine/ClientContentCacheBase.h"
#include "engine/FileRequester.h"
#include "engine/WallClock.h"
#include "foundation/InputStreamInterface.h"
#include "foundation/Mutex.h"
#include "persistence/SqliteDatabase.h"

class ClientCache;

// One received raw piece waiting to be stored.
struct CacheWriteRequest {
    uint32_t _requestId = 0;
    int _peerId = 0;
    unsigned int _remoteId = 0;
    int64_t _fileSize = 0;
    int64_t _offset = 0;
    int _size = 0;
    std::unique_ptr<unsigned char[]> _data;
};

class ClientContentCache : public ClientContentCacheBase, public SqliteDatabase {
public:
    static constexpr int kSchemaVersion = 235523;
    static constexpr int64_t kUnclosedTranscodedFileSize = -1;
    static constexpr int64_t kMaxWriteQueueBytes = 10485760;
    static constexpr int kRawReadSize = 131072;
    static constexpr int kTranscodedReadSize = 32768;
    // A player whose socket takes nothing for this long is dropped.
    static constexpr int64_t kStalledPlayerSeconds = 120;
    // A request waiting for a buddy is timed out after this at the latest.
    static constexpr int64_t kFileRequestTimeout = 119;

    // manager receives the file requests (not owned); the file is
    // databaseFolder/ClientContent.db; maxMBytes 0 switches caching off.
    // SppReceiveTimeout is read from TheConfig (15000 ms without one).
    ClientContentCache(FileRequester* manager, ClientCache& clientCache, const TpnFilePath& databaseFolder,
                       unsigned int maxMBytes, const WallClock& clock = SystemWallClock::Instance());
    // The processor must have been shut down and waited for; transfers
    // still registered are closed without more bytes.
    ~ClientContentCache() override;

    bool Initialize() override;
    using Processor::IsInitialized;
    void Shutdown() override;
    bool Process(int threadIndex) override;
    bool MustResetDatabase(DatabaseHandle& handle) override;
    bool InitializeTables(DatabaseHandle& handle) override;

    // ---- Storage ----
    bool UpdatePeerDatabaseSignature(int peerId, int databaseSignature) override;
    bool DeleteFromCache(int peerId) override;
    bool DeleteFromCache(int peerId, const std::vector<unsigned int>& fileIds) override;
    // (sum of raw piece sizes) / 1024 + (sum of confirmed transcoded sizes) / 1024.
    uint64_t GetCacheKBytes();
    // Queues a received raw piece for the worker, or drops it when the
    // queue would pass 10 MiB.
    bool queueOrDropWriteRequest(std::unique_ptr<CacheWriteRequest> request);
    // The transcoded-file store.
    bool writeTranscodedFileCacheSegment(int size, int peerId, unsigned int remoteId, const unsigned char* data,
                                         int64_t offset);
    bool ConfirmTranscodedFileCache(int peerId, unsigned int remoteId, int64_t totalSize);
    void AbortTranscodedFileCache(int peerId, unsigned int remoteId);
    // The confirmed size, or -1.
    int64_t GetTranscodedFileSize(int peerId, unsigned int remoteId);

    // ---- Transfers ----
    bool AsyncWriteXFileToSocket(int socket, const std::string& head, const Peer& peer, int peerId,
                                 const XFile& file, XRequestType requestType, unsigned int offsetInSeconds,
                                 int64_t offsetInBytes) override;
    // The buddy's answers, on a client processor's thread. True when the
    // stream was read to its end normally; false has the stream renewed.
    bool ReceiveXResponseRawFile(const Peer& peer, const XResponseFile& response, InputStreamInterface& stream);
    bool ReceiveXResponseMusicFile(const Peer& peer, const XResponseFile& response, InputStreamInterface& stream);
    // An error answer, or a request the client processor could not deliver:
    // the transfer ends at once.
    void ReceiveXResponseError(const XResponseFile& response);

    // One serving pass of the worker; true when bytes went to a player.
    bool processCacheReadRequest();
    // Stores one queued piece; false when the queue was empty.
    bool processWriteRequest();
    // At most one clean-up step per 15 s; true when it removed something.
    bool runCleanupTick();
    bool runCleanupStep();

    // The comma-separated id lists of the delete statements: ids are added
    // until a list is longer than 916 characters, so a statement stays
    // below 1024 bytes.
    static std::vector<std::string> RemoteIdLists(const std::vector<unsigned int>& fileIds);
    // The number of transfers in progress.
    size_t ReadRequestCount();
    const std::vector<CachePolicyStep>& PolicySteps() const { return _policySteps; }

private:
    struct CleanupState {
        int64_t lastTick = 0;
        int phase = 0;
        bool running = false;
        int64_t lastSequenceEnd = 0;
        size_t stepIndex = 0;
    };

    bool checkInitialized(const char* message);
    bool cachingOn() const { return _maxKBytes != 0; }
    void wake();
    // Waits up to 100 ms for new work or room in a stalled player's socket.
    void waitForWork();
    // Caller holds the database mutex.
    bool deleteFromCache(DatabaseHandle& handle, int peerId);
    void deleteRemoteIds(DatabaseHandle& handle, const char* table, int peerId,
                         const std::vector<unsigned int>& fileIds);
    void writeCacheSegment(const CacheWriteRequest& request);
    std::unique_ptr<CacheWriteRequest> popWriteRequest();
    uint64_t cacheKBytes(DatabaseHandle& handle);
    int usagePercent(DatabaseHandle& handle);
    bool applyPolicyToRawFiles(DatabaseHandle& handle, const CachePolicyStep& step, bool& moreWork);
    bool applyPolicyToTranscodedFiles(DatabaseHandle& handle, const CachePolicyStep& step, bool& moreWork);

    // The registry of transfers.
    CacheReadRequest* addCacheReadRequest(std::unique_ptr<CacheReadRequest> request);
    CacheReadRequest* findAndLockReadRequest(uint32_t requestId);
    CacheReadRequest* lockReadRequestForNetwork(uint32_t requestId);
    void unlockReadRequest(CacheReadRequest* request);
    void unlockAndDeleteReadRequest(CacheReadRequest* request);
    // Closes and deletes a request no longer in the map (its mutex held).
    void closeRequest(std::unique_ptr<CacheReadRequest> request);

    bool requestFile(XRequestType type, unsigned int remoteId, const Peer& peer, uint32_t requestId, int64_t offset);
    bool requestFileWithProfile(const Peer& peer, uint32_t requestId, unsigned int remoteId, XRequestType type,
                                unsigned int seconds, int64_t offsetInBytes);
    int64_t getContiguousCachedEnd(const CacheReadRequest& request);
    // Serves request (locked) from the cache with a byte budget; the request
    // is unlocked or ended on return.
    bool readFromCache(CacheReadRequest* request, int budget);
    // What to do at a gap the cache met: asks the buddy when nothing is
    // asked of him; false when the transfer must end.
    bool askForGap(CacheReadRequest& request);
    // Hands the socket what it takes of the pending bytes; false when the
    // stream failed or the player stalled too long.
    bool flushPending(CacheReadRequest& request, bool& progress);
    // Sends all bytes on a network thread, waiting in bounded steps; false
    // when the stream failed, the player stalled or shutdown came.
    bool writeAll(CacheReadRequest& request, const unsigned char* data, int length, bool body);
    // What both answers do first: the buddy's id, the read-ahead, the
    // request locked for the network side; null when the answer cannot go on.
    CacheReadRequest* beginAnswer(const Peer& peer, const XResponseFile& response, InputStreamInterface& stream,
                                  int prefetch, const char* receiver, int& peerId);
    bool answerMatches(const CacheReadRequest& request, int peerId, const XResponseFile& response,
                       const char* receiver);

    FileRequester* _manager;
    ClientCache& _clientCache;
    const WallClock& _clock;
    TpnFilePath _databasePath;
    unsigned int _maxMBytes;
    uint64_t _maxKBytes;
    int64_t _networkTimeout; // SppReceiveTimeout in whole seconds

    Mutex _databaseMutex;
    std::vector<CachePolicyStep> _policySteps;
    CleanupState _cleanup;

    Mutex _readRequestMutex;
    uint32_t _nextReadRequestId;
    std::map<uint32_t, std::unique_ptr<CacheReadRequest>> _idReadRequestMap;

    Mutex _writeQueueMutex;
    std::deque<std::unique_ptr<CacheWriteRequest>> _writeRequestQueue;
    int64_t _writeRequestQueueByteSize = 0;

    // Wakes the worker: new work or shutdown.
    int _wakeFd = -1;
    // Sockets whose players did not take all bytes in the last pass (worker only).
    std::vector<int> _stalledSockets;
};
