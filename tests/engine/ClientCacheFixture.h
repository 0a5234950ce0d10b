// What the client cache tests share: a peer configuration in a home of its
// own (TheConfig, with the account's preferences), the process-wide event
// sink, a clock set by hand, a content cache and a manager that record every
// call (and fail or call back into the cache on demand), builders of
// buddies' deltas, and raw reads of ClientDatabase.db.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigTestHome.h"
#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/Mutex.h"

namespace engine_test {

class ManualClock : public WallClock {
public:
    explicit ManualClock(int64_t now) : _now(now) {}
    int64_t Now() const override { return _now.load(); }
    void Set(int64_t now) { _now.store(now); }
    void Advance(int64_t seconds) { _now.fetch_add(seconds); }

private:
    std::atomic<int64_t> _now;
};

// Called from every call of a double, outside any lock of the double's own.
using Callback = std::function<void()>;

class RecordingContentCache : public ClientContentCacheBase {
public:
    struct Call {
        std::string what;  // "signature", "deletePeer", "deleteFiles", "initialize"
        int peerId;
        int signature;
        std::vector<unsigned int> fileIds;
    };

    RecordingContentCache() : ClientContentCacheBase(1) {}

    bool Initialize() override;
    bool UpdatePeerDatabaseSignature(int peerId, int databaseSignature) override;
    bool DeleteFromCache(int peerId) override;
    bool DeleteFromCache(int peerId, const std::vector<unsigned int>& fileIds) override;

    std::vector<Call> Calls();
    size_t Count(const std::string& what);

    std::atomic<bool> failInitialize{false};
    std::atomic<bool> failSignature{false};
    std::atomic<bool> failDelete{false};
    Callback callback;

private:
    bool record(Call call, bool fail);

    Mutex _mutex;
    std::vector<Call> _calls;
};

class RecordingRequester : public DatabaseUpdateRequester {
public:
    struct Request {
        std::string name;
        std::string location;
        unsigned int fromRevision;
    };

    bool RequestFileDatabaseUpdate(const Peer& peer, unsigned int fromRevision) override;
    std::vector<Request> Requests();
    // Waits up to timeout for count requests; whether they came.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout);

    std::atomic<bool> fail{false};
    Callback callback;

private:
    Mutex _mutex;
    std::vector<Request> _requests;
};

// Opens the protected steps of the cache to the tests.
class TestClientCache : public ClientCache {
public:
    using ClientCache::ClientCache;
    using ClientCache::runMaintenancePass;
    using ClientCache::verifyOrChangeDatabaseSignature;
    using ClientCache::writeXFileSetDelta;
};

// A song row as a buddy's delta carries it.
XFile Song(unsigned int id, const std::string& name, XFileType type = FILETYPE_MP3,
           XFileTranscoding transcoding = XFILE_NO_TRANSCODING);
// A file or folder without music information.
XFile PlainFile(unsigned int id, const std::vector<std::string>& path, const std::string& name, bool isFolder);

struct DeltaContent {
    std::vector<XFile> added;
    std::vector<unsigned int> deleted;
    std::vector<XPlaylist> addedPlaylists;
    std::vector<unsigned int> deletedPlaylists;
    std::vector<XPlaylistItem> addedItems;
    std::vector<unsigned int> deletedItems;
    bool hasMoreDelta = false;
};
// Only files added and retired.
DeltaContent Adding(std::vector<XFile> added, std::vector<unsigned int> deleted = {});
std::unique_ptr<XFileSetDelta> Delta(int signature, unsigned int from, unsigned int to,
                                     const DeltaContent& content = {});
PeerWithState Reported(const Peer& peer, int signature, unsigned int revision);

class ClientCacheTest : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1700000000;

    // listInterval: PeerListUpdateInterval of config.xml (0: the built-in value).
    explicit ClientCacheTest(unsigned int listInterval = 0);
    ~ClientCacheTest() override;

    // A cache on the test's folder, initialised.
    std::unique_ptr<TestClientCache> Open();
    // A cache not initialised.
    std::unique_ptr<TestClientCache> Make();

    // Reports the buddy with the signature and advertised revision, then
    // hands him a delta from 0 up to that revision with songs; his PEERS Id.
    int AddBuddy(ClientCache& cache, const Peer& peer, int signature, unsigned int revision,
                 const std::vector<XFile>& songs = {});

    // The first column of the first row, read on a connection of the test's
    // own: -1 on an error, 0 without a row.
    int64_t Query(const std::string& sql) const;
    bool IsNull(const std::string& sql) const;
    void Execute(const std::string& sql) const;
    std::string DatabaseFile() const { return _databaseFolder + "/ClientDatabase.db"; }
    void SetAccount(const std::string& name, const std::string& location);
    std::vector<PeerClientEvent> PopEvents();

    config_test::ConfigTestHome _home;
    std::unique_ptr<PeerConfigManager> _config;
    std::string _databaseFolder;
    ManualClock _clock{kStart};
    ClientEventSink _sink;
    RecordingRequester _requester;
    // The content cache of the last cache made (owned by that cache).
    RecordingContentCache* _content = nullptr;
    // Applied to every content cache made.
    std::function<void(RecordingContentCache&)> _prepareContent;
    // Given to every cache made: the recording requester and the steady
    // clock's waits unless a test sets others.
    DatabaseUpdateRequester* _manager = &_requester;
    LoopPacer* _pacer = &SteadyLoopPacer::Instance();
};

// The remote ids of a list of files, in order.
std::vector<unsigned int> IdsOf(const std::vector<XFile>& files);

} // namespace engine_test
