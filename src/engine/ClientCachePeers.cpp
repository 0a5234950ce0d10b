// Questions about the buddies: who they are, which are online, where their
// connection server is, and the statistics of the local application API.

#include <arpa/inet.h>

#include "engine/ClientCache.h"
#include "foundation/TpnLog.h"
#include "library/SqlText.h"

// The caller must already hold _databaseMutex and pass the handle it opened. ComputeStats does
// this while holding the lock, and GetPeerServerNameById takes the lock first. peer and load are
// written only when a row is found, so on a miss they keep whatever the caller put there.
bool ClientCache::getPeerServerNameByIdWithoutLocking(DatabaseHandle& handle, int peerId, Peer& peer, int* load)
{
    if (!checkInitialized(
            "ClientCache::getPeerServerNameByIdWithoutLocking() invoked before initialization of ClientCache"))
        return false;
    if (!handle.Query(SqlText("select Name, Location, PeerLoad from PEERS where Id == '%d'", peerId).c_str()))
        return false;
    // Only the first row is read; no row means false and untouched outputs, and a failed query
    // returns false before this point.
    const bool found = handle.FetchRow();
    if (found) {
        peer.screenName = handle.GetColumnText("Name");
        peer.location = handle.GetColumnText("Location");
        if (load)
            *load = handle.GetColumnInt("PeerLoad");
    }
    handle.CloseQuery();
    return found;
}

// Locking wrapper for callers that do not hold _databaseMutex yet; the null default of load skips
// the PeerLoad column.
bool ClientCache::GetPeerServerNameById(int peerId, Peer& peer, int* load)
{
    if (!checkInitialized("ClientCache::GetPeerServerNameById() before initialization of ClientCache"))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    return getPeerServerNameByIdWithoutLocking(handle, peerId, peer, load);
}

// text is left as the caller set it when the id is unknown or the cache is not initialized, so a
// preset fallback survives.
void ClientCache::GetPeerServerDisplayNameById(int peerId, std::string& text)
{
    Peer peer;
    if (GetPeerServerNameById(peerId, peer))
        text = peer.GetDisplayName();
}

// Runs on the caller's handle under the caller's lock, since songFilter calls it in the middle of
// a query method; a failed query or an unknown id both count as not local.
bool ClientCache::isLocalAccountPeer(DatabaseHandle& handle, int peerId)
{
    bool local = false;
    if (handle.Query(SqlText("select Name from PEERS where Id == '%d'", peerId).c_str())) {
        // Byte for byte: the account's own spelling, not the column's collation.
        local = handle.FetchRow() && _localPeer.screenName == handle.GetColumnText("Name");
        handle.CloseQuery();
    }
    return local;
}

// An unknown peer, a stored revision of 0 and an uninitialized cache all give 0, so a caller
// cannot tell them apart; only positive values are cast to unsigned.
unsigned int ClientCache::GetRevisionByPeerId(int peerId)
{
    if (!checkInitialized("ClientCache::GetRevisionByPeerId() invoked before initialization of ClientCache"))
        return 0;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    const int64_t revision =
        handle.QueryInt64(SqlText("select DatabaseRevision from PEERS where Id == %d", peerId).c_str());
    return revision > 0 ? static_cast<unsigned int>(revision) : 0;
}

// The text ends in "and " so onlineCondition() completes the where clause; queryCount takes
// _databaseMutex itself, which is why no lock is taken here. A count of 2 or more would mean
// duplicate Name and Location rows: it trips the assertion and still answers false.
bool ClientCache::IsPeerServerOnline(const Peer& peer)
{
    if (!checkInitialized("IsPeerServerOnline() invoked before initialization of ClientCache"))
        return false;
    const int count = queryCount(SqlText("select count(*) from PEERS where Name = '%q' and Location = '%q' and ",
                                         peer.screenName.c_str(), peer.location.c_str()) +
                                 onlineCondition());
    TPN_ASSERT(0 == count || 1 == count);
    return count == 1;
}

// Same test keyed by row id, which is unique, so the count can only be 0 or 1.
bool ClientCache::IsPeerServerOnline(int peerId)
{
    if (!checkInitialized("IsPeerServerOnline() invoked before initialization of ClientCache"))
        return false;
    const int count = queryCount(SqlText("select count(*) from PEERS where Id = %d and ", peerId) + onlineCondition());
    TPN_ASSERT(0 == count || 1 == count);
    return count == 1;
}

// ids is cleared before the initialization check, so a failure always leaves it empty; queryIds
// reads the ids as unsigned and they are cast back to int here.
void ClientCache::GetOnlinePeerServerIds(std::vector<int>& ids)
{
    ids.clear();
    if (!checkInitialized("GetOnlinePeerServerIds invoked before initialization of ClientCache"))
        return;
    for (unsigned int id : queryIds("select Id from PEERS where " + onlineCondition()))
        ids.push_back(static_cast<int>(id));
}

// Both vectors grow in step, so ids[i] is the row id of peers[i]; a failed query leaves both
// empty.
void ClientCache::GetOnlinePeerServers(std::vector<int>& ids, std::vector<Peer>& peers)
{
    ids.clear();
    peers.clear();
    if (!checkInitialized("GetOnlinePeerServerIds invoked before initialization of ClientCache"))
        return;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    if (!handle.Query(("select Id,Name,Location from PEERS where " + onlineCondition()).c_str()))
        return;
    while (handle.FetchRow()) {
        ids.push_back(handle.GetColumnInt("Id"));
        peers.emplace_back(handle.GetColumnText("Name"), handle.GetColumnText("Location"));
    }
    handle.CloseQuery();
}

// Outputs are written only when a row matches Name and Location; otherwise they keep the caller's
// values and false is returned.
bool ClientCache::GetConnectionServerAddress(const Peer& peer, uint32_t& ip, uint16_t& tcpPort, uint16_t& udpPort)
{
    if (!checkInitialized("GetConnectionServerAddress invoked before initialization of ClientCache"))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    if (!handle.Query(SqlText("select ConnectionServerIP, ConnectionServerTCPPort, ConnectionServerUDPPort from PEERS "
                              "where Name == '%q' and Location == '%q'",
                              peer.screenName.c_str(), peer.location.c_str())
                          .c_str()))
        return false;
    const bool found = handle.FetchRow();
    if (found) {
        // Stored in host order, as the connection server reports them.
        ip = htonl(static_cast<uint32_t>(handle.GetColumnInt64("ConnectionServerIP")));
        tcpPort = htons(static_cast<uint16_t>(handle.GetColumnInt("ConnectionServerTCPPort")));
        udpPort = htons(static_cast<uint16_t>(handle.GetColumnInt("ConnectionServerUDPPort")));
    }
    handle.CloseQuery();
    return found;
}

// The online ids are gathered before _databaseMutex is taken here, since GetOnlinePeerServerIds
// locks through queryIds; a buddy that goes offline in between is still listed. A failed
// initialization check returns nullptr and drops the stats built so far.
std::unique_ptr<Stats> ClientCache::ComputeStats()
{
    auto stats = std::make_unique<Stats>();
    stats->numberOfFiles = 0;
    std::vector<int> online;
    GetOnlinePeerServerIds(online);
    ScopedMutexLock lock(_databaseMutex);
    if (!Processor::IsInitialized()) {
        TPN_LOG(TPN_ERROR, "ComputeStats: invoked before initialization");
        return nullptr;
    }
    DatabaseHandle handle(_database.get());
    // Every cached buddy's current songs, online or not.
    stats->numberOfFiles = handle.QueryInt(
        ("select count(*) from XFILES where RevisionDeleted is null and " + songFilter(handle, 0, false)).c_str());
    // Passing peer 0 with protected files excluded makes songFilter return the plain filter
    // without querying PEERS. Each online buddy then gets an entry, and the entry is pushed even
    // if its name lookup fails.
    TPN_ASSERT(NULL == stats->peerStats);
    stats->peerStats = new std::vector<PeerStats>();
    for (int id : online) {
        PeerStats entry;
        entry.peerId = static_cast<unsigned int>(id);
        const bool ok = getPeerServerNameByIdWithoutLocking(handle, id, entry.peer, &entry.peerLoad);
        TPN_ASSERT(ok);
        stats->peerStats->push_back(entry);
    }
    return stats;
}
