// The browsing side's memory of the buddies: ClientDatabase.db.
//
// PEERS holds every buddy (a screen name at a location) the connection
// server ever reported, with what it last advertised about his library;
// XFILES, LISTS and LISTITEMS hold a copy of each buddy's library kept in
// revisions exactly as his own library database keeps them, and REVISIONS
// one row per delta written. The maintenance thread asks for the delta of
// every online buddy whose copy is behind what the server advertises (at
// most five per pass, one pass every 5 s, one request per buddy in flight)
// and forgets buddies not reported for 30 days; the client processors hand
// the answers to ReceiveXFileSetDelta, which applies each delta whole or
// not at all. A buddy whose delta says more is to come is asked again as
// soon as it is written (DeltaRequestSchedule), so a large library arrives
// at the pace the two peers can go, not one delta per pass.
//
// Online: reported within max(3 x PeerListUpdateInterval, 60) + 5 seconds,
// with a copy past revision 1 whose signature is the advertised one. It is
// derived at each query from the stored times; nothing stores "offline".
//
// Threads: one database mutex serialises every operation's statements. No
// call leaves the cache while it is held (content cache, manager, event
// sink), so they may all call back in. Times are 64-bit seconds since 1970
// from the injected clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XmlBindingH.h"
#include "engine/ClientContentCacheBase.h"
#include "engine/DaapContainer.h"
#include "engine/DatabaseUpdateRequester.h"
#include "engine/DeltaRequestSchedule.h"
#include "engine/WallClock.h"
#include "foundation/LoopPacer.h"
#include "foundation/Mutex.h"
#include "foundation/Processor.h"
#include "foundation/TpnFilePath.h"
#include "persistence/SqliteDatabase.h"

class ClientCache : public Processor, public SqliteDatabase {
public:
    static constexpr int kSchemaVersion = 235534;

    // manager receives the delta requests (not owned); the file is
    // databaseFolder/ClientDatabase.db. The local peer and the online
    // threshold are read from TheConfig here. pacer spaces the maintenance
    // passes.
    ClientCache(DatabaseUpdateRequester* manager, const TpnFilePath& databaseFolder,
                ContentCacheFactory contentCacheFactory, const WallClock& clock = SystemWallClock::Instance(),
                LoopPacer& pacer = SteadyLoopPacer::Instance());
    // The processor must have been shut down and waited for.
    ~ClientCache() override;

    // Opens or creates the file, then makes and initialises the content cache.
    bool Initialize() override;
    // Initialize succeeded: the file is open and the content cache ready.
    using Processor::IsInitialized;
    bool InitializeTables(DatabaseHandle& handle) override;
    // The maintenance loop (thread 0 only): a regular pass every 5 s, and
    // between them a catch-up pass whenever a buddy with more to come may be
    // asked again.
    bool Process(int threadIndex) override;

    // ---- Buddies and deltas ----

    // The buddies of one list from the connection server, in list order.
    void ReceivePeerServersWithState(const std::vector<PeerWithState>& peers);
    // A delta received from peer; applied when it fits the stored copy.
    void ReceiveXFileSetDelta(std::unique_ptr<XFileSetDelta> delta, const Peer& peer);
    // Deletes the buddy's content, then all his rows in one transaction.
    bool deletePeer(int peerId);
    // Deletes at most one buddy not reported for 30 days.
    void checkOldPeers();

    // The PEERS Id, 0 when the buddy has no row (names compared without case).
    int GetPeerServerIdByName(const Peer& peer);
    // Screen name, location and (when load is given) load of a buddy.
    bool GetPeerServerNameById(int peerId, Peer& peer, int* load = nullptr);
    // "name - location"; text is left as it is when the buddy has no row.
    void GetPeerServerDisplayNameById(int peerId, std::string& text);
    // DatabaseRevision; 0 without a row or a value.
    unsigned int GetRevisionByPeerId(int peerId);
    bool IsPeerServerOnline(const Peer& peer);
    bool IsPeerServerOnline(int peerId);
    void GetOnlinePeerServerIds(std::vector<int>& ids);
    void GetOnlinePeerServers(std::vector<int>& ids, std::vector<Peer>& peers);
    // The buddy's connection server, in network byte order; false (outputs
    // untouched) without a row.
    bool GetConnectionServerAddress(const Peer& peer, uint32_t& ip, uint16_t& tcpPort, uint16_t& udpPort);
    // The number of current songs of every buddy and one entry per online
    // buddy; null before initialisation.
    std::unique_ptr<Stats> ComputeStats();
    // The content cache, or null before Initialize made it.
    ClientContentCacheBase* GetClientContentCache();

    // ---- Queries of the DAAP servers and the local application server ----
    //
    // A song is an XFILES row of a music type (m4a, mp3, wma, ALAC; m4p and
    // m4v too when includeProtected is asked by an iTunes client and the
    // buddy is the user's own account elsewhere), with a MusicName and a
    // TranscodingType other than 3. Present at revision R: RevisionAdded <= R
    // and not retired. A page, when given, limits and offsets the rows.
    // Before initialisation every query answers empty.

    // The list is emptied first.
    void GetDaapSongs(int peerId, unsigned int revision, std::vector<XFile>& songs, bool includeProtected);
    // The same songs in the same order, one at a time: every row is read
    // into the one XFile handed to visit, so a listing of a whole library
    // never holds all its rows at once. visit runs under the cache's lock
    // and must not call the cache.
    void VisitDaapSongs(int peerId, unsigned int revision, bool includeProtected,
                        const std::function<void(const XFile&)>& visit);
    int CountDaapSongs(int peerId, unsigned int revision, bool includeProtected);
    // In the local row order, which is that of insertion, paged or not.
    std::vector<unsigned int> GetDaapSongIds(int peerId, unsigned int revision, bool includeProtected,
                                             const XPageRequest* page = nullptr);
    std::vector<unsigned int> GetDaapAddedSongIds(int peerId, unsigned int fromRevision, unsigned int toRevision,
                                                  bool includeProtected);
    // The rows of those songs, read in one statement (a delta of a whole
    // library is tens of thousands of rows). The list is emptied first.
    void GetDaapAddedSongs(int peerId, unsigned int fromRevision, unsigned int toRevision, std::vector<XFile>& songs,
                           bool includeProtected);
    int CountDaapAddedSongs(int peerId, unsigned int fromRevision, unsigned int toRevision, bool includeProtected);
    // Whether the file is a current song of the buddy for such a caller.
    bool IsDaapSong(int peerId, unsigned int remoteId, bool includeProtected);
    // Songs present at fromRevision and retired after it, up to toRevision.
    std::vector<unsigned int> GetDaapDeletedSongIds(int peerId, unsigned int fromRevision, unsigned int toRevision,
                                                    bool includeProtected);

    // 1, then LISTS Id + 1 of every playlist present at the revision.
    std::vector<unsigned int> GetDaapContainerIds(int peerId, unsigned int revision);
    std::vector<DaapContainerName> GetDaapContainers(int peerId, unsigned int revision);
    int CountDaapContainers(int peerId, unsigned int revision);
    std::vector<unsigned int> GetDaapDeletedContainerIds(int peerId, unsigned int fromRevision,
                                                         unsigned int toRevision);
    // The library container (id 1) or a playlist between two revisions; null
    // for a playlist not present at toRevision. The page limits the current
    // items only.
    std::unique_ptr<DaapContainer> getDaapContainerById(int peerId, unsigned int fromRevision,
                                                        unsigned int toRevision, unsigned int containerId,
                                                        bool includeProtected, const XPageRequest* page = nullptr);
    std::unique_ptr<DaapContainer> getDaapRealContainerById(int peerId, unsigned int fromRevision,
                                                            unsigned int toRevision, unsigned int containerId,
                                                            bool includeProtected,
                                                            const XPageRequest* page = nullptr);

    // A file or folder by remote id: the current version for revision 0,
    // else the version present at the revision (a later retirement does not
    // count). No song filter.
    std::unique_ptr<XFile> GetXFileById(int peerId, unsigned int remoteId, unsigned int revision);
    std::unique_ptr<XFile> GetXFileByDisplayName(int peerId, const std::string& displayName,
                                                 const std::vector<std::string>& displayPath);
    // The last component is the name, the others the display path.
    std::unique_ptr<XFile> GetXFileByDisplayPath(int peerId, const std::vector<std::string>& components);
    // The current rows inside a folder (files and folders alike); no
    // components: the top level. False when the folder is not a current
    // folder row. results must be empty.
    bool GetXFilesInFolder(int peerId, const std::vector<std::string>& components, std::vector<XFile>& results);
    // The songs of a container at a revision, in container order.
    bool GetXFilesOfContainer(int peerId, std::vector<XFile>& results, unsigned int containerId,
                              unsigned int revision, const XPageRequest* page = nullptr);

protected:
    // The body of one regular maintenance pass; lastOldPeerCheck is the time
    // of the last old-peer check, moved on when this pass ran one.
    void runMaintenancePass(int64_t& lastOldPeerCheck);
    // Asks the catching-up buddies that may be asked now.
    void runCatchUpPass();
    bool verifyOrChangeDatabaseSignature(int peerId, int signature);
    bool writeXFileSetDelta(int peerId, const Peer& peer, const XFileSetDelta& delta);
    // These work on the caller's connection, under the caller's lock.
    bool getPeerServerNameByIdWithoutLocking(DatabaseHandle& handle, int peerId, Peer& peer, int* load);
    bool isLocalAccountPeer(DatabaseHandle& handle, int peerId);
    void readXFileRow(DatabaseHandle& handle, XFile& file);

private:
    // Whether the cache is initialised; logs message as an error when not.
    bool checkInitialized(const char* message);
    // Whether the file can serve a query now (caller holds the mutex).
    bool canQuery();
    // " DateLastSeenOnConnectionServer + ... " with the current time.
    std::string onlineCondition();
    // The song filter for this buddy and caller (caller's connection).
    const std::string& songFilter(DatabaseHandle& handle, int peerId, bool includeProtected);
    // Under the mutex: the integer column of every row of sql.
    std::vector<unsigned int> queryIds(const std::string& sql);
    // Under the mutex: the first column of the first row; -1 when it does not prepare.
    int queryCount(const std::string& sql);
    std::vector<unsigned int> querySongIds(int peerId, bool includeProtected, const char* select,
                                           const std::string& condition);
    int countSongs(int peerId, bool includeProtected, const std::string& condition);
    // Each song row of the buddy that meets condition, in one statement.
    void visitSongs(int peerId, bool includeProtected, const std::string& condition,
                    const std::function<void(const XFile&)>& visit);
    // Appends one XFile per row of sql (caller's connection and lock).
    void readXFiles(DatabaseHandle& handle, const std::string& sql, std::vector<XFile>& results);
    // Reads every row of sql into one XFile and hands it to visit.
    void visitXFiles(DatabaseHandle& handle, const std::string& sql, const std::function<void(const XFile&)>& visit);
    std::unique_ptr<XFile> readOneXFile(DatabaseHandle& handle, const std::string& sql);
    // The rows of the buddy dropped for a new signature, in one transaction.
    bool replaceDatabaseSignature(DatabaseHandle& handle, int peerId, int signature, bool hadSignature);
    // The statements of writeXFileSetDelta after the REVISIONS row.
    bool writeDeltaRows(DatabaseHandle& handle, int peerId, const XFileSetDelta& delta);
    // The checks of a received delta and its write, for a known buddy.
    void applyXFileSetDelta(int peerId, const Peer& peer, const XFileSetDelta& delta);

    struct Behind {
        int id;
        Peer peer;
        unsigned int revision;
    };
    // The online buddies behind their advertised library (at most five),
    // narrowed by idCondition (" and Id ...", or empty).
    std::vector<Behind> selectBehind(const std::string& idCondition);
    // Asks the manager for each buddy's delta and notes the requests.
    void askForDeltas(const std::vector<Behind>& behind);

    // Guards the file, _contentCache and _localPeer.
    Mutex _databaseMutex;
    TpnFilePath _databaseFolder;
    TpnFilePath _databasePath;
    ContentCacheFactory _contentCacheFactory;
    std::unique_ptr<ClientContentCacheBase> _contentCache;
    DatabaseUpdateRequester* _manager;
    const WallClock& _clock;
    LoopPacer& _pacer;
    // The requests in flight and the catch-up (its own lock).
    DeltaRequestSchedule _schedule;
    Peer _localPeer;
    unsigned int _maxContentCacheMBytes = 0;
    int64_t _peerOnlineThreshold = 0;
    int _peerMaintenanceInterval = 5;
};
