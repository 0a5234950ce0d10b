// The client cache's life: construction from the configuration, the file
// and its tables, the content cache it owns, and the maintenance thread
// that asks for deltas and forgets old buddies.

#include "engine/ClientCache.h"

#include <algorithm>
#include <chrono>

#include "config/PeerConfigManager.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "library/SqlText.h"

namespace {

// At most this many buddies are asked for a delta per pass.
constexpr int kBuddiesPerPass = 5;
// A buddy not reported for 30 days is forgotten...
constexpr int64_t kOldPeerAge = 2592000;
// ... one buddy per check, one check every 15 minutes.
constexpr int64_t kOldPeerCheckInterval = 900;

// The schema of a new file. XFILES, LISTS and LISTITEMS rows carry RevisionAdded and
// RevisionDeleted, so a row stays after it is retired and queries pick the rows present at a
// revision. The unique (PeerId, RemoteId) keys allow one XFILES row per remote file of a buddy.
// Name and Location compare without case.
constexpr const char* kTableStatements[] = {
    "create table if not exists PEERS ( Id integer primary key not null, Name string not null collate nocase, "
    "Location string not null collate nocase, DatabaseSignature integer, DatabaseRevision integer, DateAdded "
    "integer not null, DateLastSeenOnConnectionServer integer, DateLastUpdateRequest integer, DateLastUpdate "
    "integer,NeedMoreDelta integer, AdvertisedDatabaseSignature integer, AdvertisedDatabaseRevision integer, "
    "PeerLoad integer, ConnectionServerIP integer, ConnectionServerTCPPort integer, ConnectionServerUDPPort "
    "integer, unique( Name, Location ) )",
    "create table if not exists REVISIONS ( Id integer primary key not null, PeerId integer not null references "
    "PEERS, Revision integer not null, Additions integer not null, Deletions integer not null, Date integer not "
    "null, unique( PeerId, Revision ))",
    "create table if not exists XFILES ( Id integer primary key autoincrement not null, PeerId integer not null "
    "references PEERS, RemoteId integer not null, RevisionAdded integer not null, RevisionDeleted integer, "
    "DisplayName string not null, DisplayPath string not null, IsFolder integer not null, Size integer not null, "
    "FileType integer not null, Usage integer not null, DateCreated integer not null, DateModified integer not "
    "null, TranscodingType integer, MusicChannels integer, MusicKind integer, MusicName string, MusicAlbum string, "
    "MusicArtist string, MusicComposer string, MusicComment string, MusicDescription string, MusicGenre string, "
    "MusicYear integer, MusicTime integer, MusicStartTime integer, MusicStopTime integer, MusicTrackCount integer, "
    "MusicTrackNumber integer, MusicDiscCount integer, MusicDiscNumber integer, MusicCompilation integer, "
    "MusicBitRate integer, MusicSampleRate integer, MusicUserRating integer, MusicBpm integer, MusicEqPreset "
    "string, MusicRelativeVolume integer, MusicDataKind integer, MusicDataUrl string, unique( PeerId, RemoteId))",
    "create table if not exists LISTS ( Id integer primary key not null, ListRemoteId integer not null, PeerId "
    "integer not null references PEERS, Name string not null, RevisionAdded integer not null, RevisionDeleted "
    "integer, unique( PeerId, ListRemoteId ))",
    "create table if not exists LISTITEMS ( Id integer primary key not null, PeerId integer not null references "
    "PEERS, RemoteId integer not null, ListRemoteId integer not null, XFileRemoteId integer not null, "
    "RevisionAdded integer not null, RevisionDeleted integer )",
    "create index XFILES_PEERID_REMOTEID_INDEX on XFILES( PeerId, RemoteId )",
    "create index PEERS_NAME_LOCATION_INDEX on PEERS( Name, Location )",
    "create index XFILES_PEERID_REVISIONADDED_REVISIONDELETED_INDEX on XFILES( PeerId, RevisionAdded, "
    "RevisionDeleted )",
    "create index LISTITEMS_PEERID_REMOTEID on LISTITEMS(PeerId, RemoteId)",
    "create index LISTITEMS_PEERID_LISTREMOTEID on LISTITEMS(PeerId, ListRemoteId)",
};

// Reads a UTF-8 preference from TheConfig and returns it as a std::string; the caller must have
// checked TheConfig.
std::string preferenceText(const char16_t* key)
{
    TpnUtf8String value;
    // An absent value counts as empty.
    return TheConfig->Preferences().GetUtf8StringValue(key, value) ? value.ToStdString() : std::string();
}

// Widens an unsigned value to match a %lld conversion, so 3000000000 is written as 3000000000
// rather than as a negative number.
long long wide(unsigned int value)
{
    return static_cast<long long>(value);
}

// " and Id in (1,2)" or " and Id not in (1,2)"; empty for no ids.
std::string idCondition(const char* relation, const std::vector<int>& ids)
{
    // No ids give no clause at all, so an empty "in ()" is never written and the selection is left
    // unnarrowed; ids {4, 9} with "in" give " and Id in (4,9)".
    if (ids.empty())
        return {};
    std::string condition = std::string(" and Id ") + relation + " (";
    for (size_t i = 0; i < ids.size(); ++i)
        condition += (i == 0 ? "" : ",") + std::to_string(ids[i]);
    return condition + ")";
}

} // namespace

// Processor(1) gives the cache a single worker thread, the maintenance loop. _databasePath starts
// as the folder and gets the file name appended in the body.
ClientCache::ClientCache(DatabaseUpdateRequester* manager, const TpnFilePath& databaseFolder,
                         ContentCacheFactory contentCacheFactory, const WallClock& clock, LoopPacer& pacer)
    : Processor(1),
      _databaseFolder(databaseFolder),
      _databasePath(databaseFolder),
      _contentCacheFactory(std::move(contentCacheFactory)),
      _manager(manager),
      _clock(clock),
      _pacer(pacer)
{
    _databasePath.AppendComponent(TpnUtf16String(u"ClientDatabase.db"));
    // Used when TheConfig is absent: the threshold becomes max(90, 60) + 5 = 95 seconds.
    unsigned int listInterval = 30;
    TPN_ASSERT(TheConfig);
    if (TheConfig) {
        const ConfigXml& config = TheConfig->XmlDefaults();
        listInterval = config.ClientConfig.PeerListUpdateInterval;
        _maxContentCacheMBytes = config.ClientConfig.MaxContentCacheMBytes;
        // The local peer is only filled in when this process runs a server; otherwise its names
        // stay empty, which affects the buddy list filter in ReceivePeerServersWithState.
        if (config.CommonConfig.RunServer) {
            _localPeer.screenName = preferenceText(u"Account Name");
            _localPeer.location = preferenceText(u"Peer Location");
            if (_localPeer.location.empty())
                TPN_LOG(TPN_ERROR, "Local Peer Name not set!!!");
        }
    }
    // A buddy is reported once per list period; three periods (at least a
    // minute) and one maintenance pass without a report make him offline.
    _peerOnlineThreshold = std::max<int64_t>(3 * static_cast<int64_t>(listInterval), 60) + _peerMaintenanceInterval;
    TPN_LOG(TPN_INFO, "ClientCache using peerOnlineThreshold = %lld seconds",
            static_cast<long long>(_peerOnlineThreshold));
}

ClientCache::~ClientCache() = default;

// Logs message as an error when the processor is not yet initialised, so callers can simply
// return.
bool ClientCache::checkInitialized(const char* message)
{
    if (Processor::IsInitialized())
        return true;
    TPN_LOG(TPN_ERROR, "%s", message);
    return false;
}

bool ClientCache::Initialize()
{
    TPN_LOG(TPN_INFO, "ClientCache:Initialize() starts");
    {
        ScopedMutexLock lock(_databaseMutex);
        // A second call after success does nothing; the check and the file opening share one lock,
        // so two callers cannot open the file twice.
        if (Processor::IsInitialized())
            return true;
        // The file stays open after a later step fails, so a retry of Initialize skips straight to
        // making the content cache.
        if (!SqliteDatabase::IsInitialized()) {
            if (!InitializeDatabase(_databasePath, kSchemaVersion))
                return false;
            // A sync brings a buddy's library in deltas of a few hundred
            // rows, one transaction each: with the write-ahead log a
            // commit only appends. A delta lost to a power cut is asked
            // for again.
            (void)UseWriteAheadLog();
        }
    }
    TPN_ASSERT(_contentCacheFactory);
    // The factory gets this cache, the folder and the size limit in megabytes; a null factory or a
    // null result makes Initialize fail before Processor::Initialize.
    std::unique_ptr<ClientContentCacheBase> contentCache =
        _contentCacheFactory ? _contentCacheFactory(*this, _databaseFolder, _maxContentCacheMBytes) : nullptr;
    if (!contentCache)
        return false;
    // The raw pointer is taken before the move, because the local unique_ptr is empty afterwards
    // while _contentCache keeps the object alive.
    ClientContentCacheBase* created = contentCache.get();
    std::unique_ptr<ClientContentCacheBase> replaced;
    {
        ScopedMutexLock lock(_databaseMutex);
        // Swapped under the mutex so GetClientContentCache never returns a cache that is being
        // destroyed by this call.
        replaced = std::move(_contentCache);
        _contentCache = std::move(contentCache);
    }
    // The replaced one and the new one's set-up run outside the mutex: they
    // may call back into this cache.
    replaced.reset();
    // Processor::Initialize runs only after this succeeds, so IsInitialized being true means the
    // content cache was set up.
    if (!created->Initialize())
        return false;
    TPN_LOG(TPN_INFO, "ClientCache:Initialize() done");
    return Processor::Initialize();
}

// Runs the statements in order and stops at the first one that fails.
bool ClientCache::InitializeTables(DatabaseHandle& handle)
{
    for (const char* statement : kTableStatements) {
        if (!handle.Execute(statement)) {
            TPN_LOG(TPN_ERROR, "ClientCache::InitializeTables(): SQL error");
            return false;
        }
    }
    return true;
}

ClientContentCacheBase* ClientCache::GetClientContentCache()
{
    ScopedMutexLock lock(_databaseMutex);
    return _contentCache.get();
}

// With a threshold of 95 and a clock at 1000, the clause keeps buddies last seen after second 905,
// and only those with a copy past revision 1 and the advertised signature.
std::string ClientCache::onlineCondition()
{
    return SqlText(" DateLastSeenOnConnectionServer + %lld > %lld and  DatabaseRevision > 1 and DatabaseSignature = "
                   "AdvertisedDatabaseSignature ",
                   static_cast<long long>(_peerOnlineThreshold), static_cast<long long>(_clock.Now()));
}

// The caller holds _databaseMutex; both parts must hold before a statement can run on _database.
bool ClientCache::canQuery()
{
    return Processor::IsInitialized() && _database != nullptr;
}

// ---- The maintenance thread ----

bool ClientCache::Process(int threadIndex)
{
    // The processor was created with one thread, so only index 0 can arrive here.
    TPN_ASSERT(0== threadIndex);
    if (!Processor::IsInitialized())
        return false;
    TPN_LOG(TPN_INFO, "ClientCache:Process() starts");
    ClientContentCacheBase* contentCache = GetClientContentCache();
    // The content cache is started on this thread; without it the loop never runs and the thread
    // returns false.
    if (!contentCache || !contentCache->Startup()) {
        TPN_LOG(TPN_ERROR, "ClientCache::Process() failing because ClientContentCache().Startup() failed");
        return false;
    }
    // Added as a child only after Startup, so the processor's shutdown reaches it.
    AddChild(contentCache);
    int64_t lastOldPeerCheck = _clock.Now();
    TPN_ASSERT(_peerMaintenanceInterval > 0);
    // Seconds to milliseconds: the default interval of 5 gives 5000 ms between regular passes.
    const int64_t intervalMs = int64_t{1000} * _peerMaintenanceInterval;
    // The first regular pass runs at once because nextPassMs starts at the current time.
    int64_t nextPassMs = _pacer.NowMs();
    while (!MustShutdown()) {
        const int64_t startedMs = _pacer.NowMs();
        // The next pass is timed from this pass's start: a pass starting at 10000 ms sets the next
        // one for 15000 ms, however long this pass takes.
        if (startedMs >= nextPassMs) {
            nextPassMs = startedMs + intervalMs;
            runMaintenancePass(lastOldPeerCheck);
        } else {
            // Between regular passes, only buddies that the schedule has marked for catch-up are
            // asked.
            runCatchUpPass();
        }
        // An answer that lets a buddy catch up wakes the wait.
        const int64_t restMs = _schedule.NextCatchUpMs(nextPassMs) - _pacer.NowMs();
        // The wait lasts until the earlier of the next catch-up time and nextPassMs; when Wait
        // returns true the loop ends.
        if (restMs > 0 && _pacer.Wait(*this, std::chrono::milliseconds(restMs)))
            break;
    }
    // A shutdown requested while this thread was still starting the content
    // cache may have missed it as a child: stop and collect it here (a later
    // wait of the parent gets the same result).
    contentCache->Shutdown();
    contentCache->WaitForShutdown();
    TPN_LOG(TPN_INFO, "ClientCache::Process() returns");
    return true;
}

// Starts a new regular pass in the schedule, then asks at most five online buddies who are behind
// and have no request in flight.
void ClientCache::runMaintenancePass(int64_t& lastOldPeerCheck)
{
    _schedule.StartRegularPass();
    // A buddy whose answer is pending is not asked again: copies of one
    // request would fill his client processor's queue.
    askForDeltas(selectBehind(idCondition("not in", _schedule.Busy(_pacer.NowMs()))));
    const int64_t now = _clock.Now();
    // Strictly more than 900 seconds must pass, so at most one buddy is forgotten per 15 minutes,
    // and a backlog of N old buddies takes about N checks.
    if (now - lastOldPeerCheck > kOldPeerCheckInterval) {
        checkOldPeers();
        lastOldPeerCheck = now;
    }
}

void ClientCache::runCatchUpPass()
{
    // At most five ids, and only those whose earlier answer lets them be asked again now.
    const std::vector<int> due = _schedule.CatchUpDue(_pacer.NowMs(), kBuddiesPerPass);
    if (due.empty())
        return;
    const std::vector<Behind> behind = selectBehind(idCondition("in", due));
    // Those the selection no longer picks (level, offline, forgotten) wait
    // for the regular passes.
    for (int id : due) {
        // A due id missing from the selection gets its catch-up ended here; otherwise it would
        // come back as due at every pass.
        if (std::none_of(behind.begin(), behind.end(), [id](const Behind& buddy) { return buddy.id == id; }))
            _schedule.EndCatchUp(id);
    }
    // The remaining buddies are asked again at once; askForDeltas marks each one busy before the
    // request is sent.
    askForDeltas(behind);
}

// Returns an empty list when the file cannot be queried or the select fails to prepare.
std::vector<ClientCache::Behind> ClientCache::selectBehind(const std::string& idCondition)
{
    std::vector<Behind> behind;
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return behind;
    DatabaseHandle handle(_database.get());
    // Behind means that the signature or revision differs from the advertised one, or that
    // NeedMoreDelta is set. Unlike onlineCondition, this clause does not require a copy past
    // revision 1, so a buddy with no copy yet is picked too. LIMIT 5 caps every pass.
    const std::string select =
        SqlText("select Id, Name, Location, DatabaseRevision from PEERS where ( DatabaseSignature != "
                "AdvertisedDatabaseSignature or   DatabaseRevision != AdvertisedDatabaseRevision or   NeedMoreDelta != 0 "
                " ) and   DateLastSeenOnConnectionServer + %lld > %lld",
                static_cast<long long>(_peerOnlineThreshold), static_cast<long long>(_clock.Now())) +
        idCondition + SqlText(" LIMIT %d ", kBuddiesPerPass);
    // The stored DatabaseRevision goes with each buddy, so his answer is the delta from that
    // revision.
    if (handle.Query(select.c_str())) {
        while (handle.FetchRow())
            behind.push_back({handle.GetColumnInt("Id"),
                              Peer(handle.GetColumnText("Name"), handle.GetColumnText("Location")),
                              static_cast<unsigned int>(handle.GetColumnInt64("DatabaseRevision"))});
        handle.CloseQuery();
    }
    return behind;
}

void ClientCache::askForDeltas(const std::vector<Behind>& behind)
{
    TPN_ASSERT(_manager);
    for (const Behind& buddy : behind) {
        // A shutdown stops the loop between requests; buddies not reached yet are selected again
        // by a later pass.
        if (MustShutdown() || !_manager)
            break;
        // The manager takes its own lock: never under the database mutex.
        // The mark goes first: the answer may come before the call returns.
        _schedule.Asked(buddy.id, _pacer.NowMs());
        // On failure, both marks are cleared so the buddy is neither counted as busy nor kept for
        // catch-up, and a later regular pass can pick him again.
        if (!_manager->RequestFileDatabaseUpdate(buddy.peer, buddy.revision)) {
            _schedule.Answered(buddy.id);
            _schedule.EndCatchUp(buddy.id);
            continue;
        }
        // The lock is taken per buddy and only after the manager returns. DateLastUpdateRequest is
        // written only for requests that were accepted, and a failed update is only logged.
        ScopedMutexLock lock(_databaseMutex);
        DatabaseHandle handle(_database.get());
        if (!handle.Execute(SqlText("update PEERS set DateLastUpdateRequest = %lld where Id == %d",
                                    static_cast<long long>(_clock.Now()), buddy.id)
                                .c_str()))
            TPN_LOG(TPN_ERROR, "ClientCache::Process(): SQL error on update PEERS");
    }
}

// The select runs under the mutex, but the deletion runs after it is released, because deletePeer
// calls the content cache and takes the mutex itself.
void ClientCache::checkOldPeers()
{
    int peerId = 0;
    {
        ScopedMutexLock lock(_databaseMutex);
        if (!canQuery())
            return;
        DatabaseHandle handle(_database.get());
        // An empty result yields 0 here, which the check below treats as no buddy to delete.
        peerId = static_cast<int>(
            handle.QueryInt64(SqlText("select Id from PEERS where DateLastSeenOnConnectionServer + %lld < %lld LIMIT 1",
                                      static_cast<long long>(kOldPeerAge), static_cast<long long>(_clock.Now()))
                                  .c_str()));
    }
    if (peerId <= 0) {
        TPN_LOG(TPN_INFO, "ClientCache::checkOldPeers() no peer to delete");
        return;
    }
    // Checked again because the mutex was released between the select and the deletion.
    if (MustShutdown())
        return;
    TPN_LOG(TPN_INFO, "ClientCache::checkOldPeers() going to delete peer %d", peerId);
    if (!deletePeer(peerId))
        TPN_LOG(TPN_ERROR, "ClientCache::checkOldPeers() failed to delete peerId %d", peerId);
}

// Order matters: the content cache goes first, then every table row of the buddy in one
// transaction, then his schedule entry.
bool ClientCache::deletePeer(int peerId)
{
    if (!checkInitialized("ClientCache::deletePeer() before initialization of ClientCache"))
        return false;
    ClientContentCacheBase* contentCache = GetClientContentCache();
    // The content cache is called outside the database mutex; if its deletion fails, the rows are
    // left for a later check to try again.
    if (!contentCache || !contentCache->DeleteFromCache(peerId))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    // If any step below fails, the early return releases the handle and no row of the buddy is
    // deleted.
    if (!handle.BeginTransaction()) {
        TPN_LOG(TPN_ERROR, "ClientCache::deletePeer(): BeginTransaction() failed");
        return false;
    }
    // Each statement has its own failure message so the log names the table that failed.
    const struct {
        const char* statement;
        const char* failure;
    } deletions[] = {
        {"delete from XFILES where PeerId == %d", "ClientCache::deletePeer(): failed to delete from XFILES"},
        {"delete from REVISIONS where PeerId == %d", "ClientCache::deletePeer(): failed to delete from REVISIONS"},
        {"delete from PEERS where Id == %d", "ClientCache::deletePeer(): failed to delete from PEERS"},
        {"delete from LISTS where PeerId == %d", "ClientCache::deletePeer(): failed to delete from LISTS"},
        {"delete from LISTITEMS where PeerId == %d", "ClientCache::deletePeer(): failed to delete from LISTITEMS"},
    };
    for (const auto& deletion : deletions) {
        // Releasing the handle rolls the open transaction back.
        if (!handle.Execute(SqlText(deletion.statement, peerId).c_str())) {
            TPN_LOG(TPN_ERROR, "%s", deletion.failure);
            return false;
        }
    }
    // Only a successful commit removes the buddy; a failed one returns false and the rows remain.
    if (!handle.CommitTransaction()) {
        TPN_LOG(TPN_ERROR, "ClientCache::deletePeer(): CommitTransaction() failed");
        return false;
    }
    // Forgotten only after the commit, so a buddy whose rows remain keeps his busy and catch-up
    // marks.
    _schedule.Forget(peerId);
    return true;
}

// ---- The buddy list ----

void ClientCache::ReceivePeerServersWithState(const std::vector<PeerWithState>& peers)
{
    // Writes one PEERS row per entry under one lock hold, updating known buddies and inserting new
    // ones. It posts a new-buddy event for each insert once the lock is released.
    if (!checkInitialized("ReceivePeerServersWithState invoked before initialization of ClientCache"))
        return;
    std::vector<std::string> newPeers;
    {
        ScopedMutexLock lock(_databaseMutex);
        DatabaseHandle handle(_database.get());
        for (const PeerWithState& entry : peers) {
            const Peer& peer = entry.peer;
            const PeerState& state = entry.peerState;
            // Entries without a screen name are dropped only while the local peer has no screen
            // name either; otherwise they are logged below and still written.
            if (peer.screenName.empty() && _localPeer.screenName.empty())
                continue;
            // A missing name or location is only logged; the row is still updated or inserted with
            // the empty value.
            if (peer.screenName.empty() || peer.location.empty())
                TPN_LOG(TPN_ERROR, "Assertion failure <%s>",
                        "(i->peer.screenName.length() > 0) && (i->peer.location.length() > 0)");
            TPN_LOG(TPN_INFO, "ReceivePeerServersWithState handle Peer (%s-%s)", peer.screenName.c_str(),
                    peer.location.c_str());
            const long long now = static_cast<long long>(_clock.Now());
            // The Name and Location columns are declared nocase, so this count and the update
            // below match names without regard to case.
            const int count = handle.QueryInt(SqlText("select count(*) from PEERS where Name = '%q' and Location = '%q'",
                                                      peer.screenName.c_str(), peer.location.c_str())
                                                  .c_str());
            std::string statement;
            // The update leaves DateAdded, the stored revision and NeedMoreDelta alone; only what
            // the server reports is refreshed.
            if (count != 0) {
                statement = SqlText(
                    "update PEERS  set DateLastSeenOnConnectionServer = %lld, AdvertisedDatabaseSignature = %d, "
                    "AdvertisedDatabaseRevision = %lld, PeerLoad = %lld, ConnectionServerIP = %d, "
                    "ConnectionServerTCPPort = %d, ConnectionServerUDPPort = %d where Name = '%q' and Location = '%q'",
                    now, state.databaseSignature, wide(state.databaseRevision), wide(state.peerLoad),
                    state.connectionServerIP, state.connectionServerTCPPort, state.connectionServerUDPPort,
                    peer.screenName.c_str(), peer.location.c_str());
            } else {
                // Posted once the list is done: the sink is not called under the mutex.
                newPeers.push_back(peer.GetDisplayName());
                TPN_LOG(TPN_INFO, "ClientCache::ReceivePeerServersWithState(): receive new peer <%s,%s>",
                        peer.screenName.c_str(), peer.location.c_str());
                // DatabaseSignature and DatabaseRevision start null, and comparisons with null
                // never hold in selectBehind. NeedMoreDelta = 1 is what makes a new buddy count as
                // behind, so his first delta gets asked for.
                statement = SqlText(
                    "insert into PEERS( Name, Location, DateAdded, DateLastSeenOnConnectionServer, "
                    "DateLastUpdateRequest, DateLastUpdate, NeedMoreDelta, AdvertisedDatabaseSignature, "
                    "AdvertisedDatabaseRevision, PeerLoad, ConnectionServerIP, ConnectionServerTCPPort, "
                    "ConnectionServerUDPPort) values( '%q', '%q', %lld, %lld, 0 , 0, 1, %d, %lld, %lld, %d, %d, %d)",
                    peer.screenName.c_str(), peer.location.c_str(), now, now, state.databaseSignature,
                    wide(state.databaseRevision), wide(state.peerLoad), state.connectionServerIP,
                    state.connectionServerTCPPort, state.connectionServerUDPPort);
            }
            if (!handle.Execute(statement.c_str()))
                TPN_LOG(TPN_ERROR, "ClientCache::ReceivePeerServersWithState(): SQL error");
        }
    }
    // One event per new buddy, in list order, sent after the mutex is released.
    for (const std::string& displayName : newPeers)
        ClientEventSink::PostEvent(displayName, PEER_CLIENT_EVENT_TYPE_NEW_PEER);
}
