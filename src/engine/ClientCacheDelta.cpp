// Deltas into the client cache: the checks a received XFileSetDelta must
// pass, the signature step that drops a copy of a replaced library, and the
// transaction that applies a delta whole or not at all.
//
// A delta is a buddy's input: whatever it holds (an id listed twice, a file
// he already sent, revisions that go backwards) either fits the stored copy
// or leaves it exactly as it was.

#include "engine/ClientCache.h"

#include <sqlite3.h>

#include "foundation/TpnLog.h"
#include "library/SqlText.h"
#include "library/XFileRow.h"

namespace {

template <class T>
int sizeOf(const std::vector<T>* list)
{
    return list ? static_cast<int>(list->size()) : 0;
}

// Prepares sql once and runs it for every element of list with the values
// bind gives; failure is logged when any step fails.
template <class T, class Bind>
bool runForEach(DatabaseHandle& handle, const char* sql, const std::vector<T>* list, Bind bind, const char* failure)
{
    if (sizeOf(list) == 0)
        return true;
    bool ok = handle.Query(sql);
    if (ok) {
        for (const T& element : *list) {
            if (!bind(element) || !handle.ExecutePrepared() || !handle.ResetStatement()) {
                ok = false;
                break;
            }
        }
        handle.CloseQuery();
    }
    if (!ok)
        TPN_LOG(TPN_ERROR, "%s", failure);
    return ok;
}

void reportUnknownPeer(const Peer& peer)
{
    TPN_LOG(TPN_ERROR,
            "ClientCache::ReceiveXFileSetDelta(): Receives XFileSetDelta update from peerserver %s which is not in "
            "database",
            peer.GetDisplayName().c_str());
}

long long wide(unsigned int value)
{
    return static_cast<long long>(value);
}

} // namespace

int ClientCache::GetPeerServerIdByName(const Peer& peer)
{
    if (!checkInitialized("GetPeerServerIdByName invoked before initialization of ClientCache"))
        return 0;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    const int id = handle.QueryInt(SqlText("select Id from PEERS where Name = '%q' and Location = '%q'",
                                           peer.screenName.c_str(), peer.location.c_str())
                                       .c_str());
    return id > 0 ? id : 0;
}

void ClientCache::ReceiveXFileSetDelta(std::unique_ptr<XFileSetDelta> delta, const Peer& peer)
{
    if (!checkInitialized("ReceiveXFileSetDelta invoked before initialization of ClientCache") || !delta)
        return;
    const int peerId = GetPeerServerIdByName(peer);
    if (peerId == 0) {
        reportUnknownPeer(peer);
        return;
    }
    applyXFileSetDelta(peerId, peer, *delta);
    // Whatever became of it, his request is answered: he may be asked again,
    // at once when he is catching up.
    if (_schedule.Answered(peerId))
        Wake();
}

void ClientCache::applyXFileSetDelta(int peerId, const Peer& peer, const XFileSetDelta& delta)
{
    if (!verifyOrChangeDatabaseSignature(peerId, delta.databaseSignature)) {
        TPN_LOG(TPN_ERROR, "ClientCache::ReceiveXFileSetDelta: failed to handle signature change");
        return;
    }
    if (delta.fromRevision > delta.toRevision) {
        TPN_LOG(TPN_ERROR, "Assertion failure <%s>",
                "adoptedXFileSetDelta->fromRevision <= adoptedXFileSetDelta->toRevision");
        _schedule.Stalled(peerId);
        return;
    }
    const int additions = sizeOf(delta.addedFiles);
    const int deletions = sizeOf(delta.deletedFileIds);
    if (delta.fromRevision == delta.toRevision) {
        if (additions != 0 || deletions != 0)
            TPN_LOG(TPN_ERROR, "Assertion failure <%s>", "deltaAdditions == 0&& deltaDeletions == 0");
        _schedule.Stalled(peerId);
        return;
    }
    TPN_LOG(TPN_INFO,
            "Receiving XFileSetDelta from %u to %u - xfiles: +%d  -%d - playlist  +%d  -%d  - playlist items: +%d  "
            "-%d",
            delta.fromRevision, delta.toRevision, additions, deletions, sizeOf(delta.addedPlaylists),
            sizeOf(delta.deletedPlaylistIds), sizeOf(delta.addedPlaylistItems), sizeOf(delta.deletedPlaylistItemIds));
    if (!writeXFileSetDelta(peerId, peer, delta) || deletions == 0)
        return;
    // The content of retired files leaves the content cache too.
    if (ClientContentCacheBase* contentCache = GetClientContentCache())
        contentCache->DeleteFromCache(peerId, *delta.deletedFileIds);
}

bool ClientCache::verifyOrChangeDatabaseSignature(int peerId, int signature)
{
    if (!checkInitialized(
            "ClientCache::verifyOrChangeDatabaseSignature() invoked before initialization of ClientCache"))
        return false;
    ClientContentCacheBase* contentCache = GetClientContentCache();
    if (!contentCache || !contentCache->UpdatePeerDatabaseSignature(peerId, signature))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    bool hasSignature = false;
    int stored = 0;
    if (handle.Query(SqlText("select DatabaseSignature from PEERS where Id == %d ", peerId).c_str())) {
        if (handle.FetchRow() && !handle.IsColumnNull("DatabaseSignature")) {
            hasSignature = true;
            stored = handle.GetColumnInt("DatabaseSignature");
        }
        handle.CloseQuery();
    }
    if (hasSignature && stored == signature)
        return true;
    TPN_LOG(TPN_WARNING,
            "ClientCache::verifyOrChangeDatabaseSignature(): dropping all data for peer %d because of signature change",
            peerId);
    return replaceDatabaseSignature(handle, peerId, signature, hasSignature);
}

bool ClientCache::replaceDatabaseSignature(DatabaseHandle& handle, int peerId, int signature, bool hadSignature)
{
    // One transaction: a failure midway must not leave a partly deleted copy
    // under the old signature.
    if (!handle.BeginTransaction()) {
        TPN_LOG(TPN_ERROR, "ClientCache::verifyOrChangeDatabaseSignature(): SQL error");
        return false;
    }
    if (hadSignature) {
        const struct {
            const char* statement;
            const char* failure;
        } deletions[] = {
            {"delete from XFILES where PeerId == %d ",
             "ClientCache::verifyOrChangeDatabaseSignature(): failed to delete from XFILES"},
            {"delete from REVISIONS where PeerId == %d ",
             "ClientCache::verifyOrChangeDatabaseSignature(): failed to delete from REVISION"},
            {"delete from LISTS where PeerId == %d",
             "ClientCache::verifyOrChangeDatabaseSignature(): failed to delete from LISTS"},
            {"delete from LISTITEMS where PeerId == %d",
             "ClientCache::verifyOrChangeDatabaseSignature(): failed to delete from LISTITEMS"},
        };
        for (const auto& deletion : deletions) {
            if (!handle.Execute(SqlText(deletion.statement, peerId).c_str())) {
                TPN_LOG(TPN_ERROR, "%s", deletion.failure);
                return false;
            }
        }
    }
    if (!handle.Execute(
            SqlText("update PEERS set DatabaseSignature = %d, DatabaseRevision = 0 where Id == %d", signature, peerId)
                .c_str()) ||
        !handle.CommitTransaction()) {
        TPN_LOG(TPN_ERROR, "ClientCache::verifyOrChangeDatabaseSignature(): SQL error");
        return false;
    }
    return true;
}

bool ClientCache::writeXFileSetDelta(int peerId, const Peer& peer, const XFileSetDelta& delta)
{
    const unsigned int toRevision = delta.toRevision;
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return false;
    DatabaseHandle handle(_database.get());
    bool known = false;
    unsigned int stored = 0;
    if (handle.Query(SqlText("select DatabaseRevision from PEERS where Id == %d", peerId).c_str())) {
        known = handle.FetchRow();
        stored = known ? static_cast<unsigned int>(handle.GetColumnInt64("DatabaseRevision")) : 0;
        handle.CloseQuery();
    }
    if (!known) {
        // Forgotten since his id was looked up: rows under that id would be
        // taken for the library of the next buddy given the same id.
        reportUnknownPeer(peer);
        return false;
    }
    if (stored != delta.fromRevision) {
        // The maintenance loop asks again from the stored revision, at its
        // regular pace: the same delta twice must not make it loop.
        _schedule.Stalled(peerId);
        TPN_LOG(TPN_WARNING,
                "ClientCache::writeXFileSetDelta(): Receives unusable XFileSetDelta from revision %u while client is on "
                "revision %u",
                delta.fromRevision, stored);
        return true;
    }
    TPN_LOG(TPN_INFO, "ClientCache::writeXFileSetDelta(): Start");
    if (!handle.BeginTransaction()) {
        TPN_LOG(TPN_ERROR, "ClientCache::writeXFileSetDelta(): BeginTransaction() failed");
        return false;
    }
    // Every early return releases the handle, which rolls the transaction back.
    int result = SQLITE_OK;
    const std::string revisionRow =
        SqlText("insert into REVISIONS( PeerId, Revision, Additions, Deletions, Date) values(%d,%lld,%d,%d,%lld)",
                peerId, wide(toRevision), sizeOf(delta.addedFiles), sizeOf(delta.deletedFileIds),
                static_cast<long long>(_clock.Now()));
    if (!handle.Execute(revisionRow.c_str(), &result)) {
        TPN_LOG(TPN_ERROR, "ClientCache::writeXFileSetDelta(): SQL error on inserting into REVISIONS");
        // A constraint: this revision was written before, only PEERS moves on.
        if ((result & 0xff) != SQLITE_CONSTRAINT)
            return false;
        _schedule.Stalled(peerId);
    } else if (!writeDeltaRows(handle, peerId, delta)) {
        return false;
    }
    if (!handle.Execute(SqlText("update PEERS set DatabaseRevision = %lld, DateLastUpdate = %lld, NeedMoreDelta = %d "
                                "where Name = '%q' and Location = '%q'",
                                wide(toRevision), static_cast<long long>(_clock.Now()), delta.hasMoreDelta ? 1 : 0,
                                peer.screenName.c_str(), peer.location.c_str())
                            .c_str())) {
        TPN_LOG(TPN_ERROR, "ClientCache::writeXFileSetDelta(): SQL error on updating PEERS");
        return false;
    }
    if (!handle.CommitTransaction()) {
        TPN_LOG(TPN_ERROR, "ClientCache::writeXFileSetDelta(): CommitTransaction() failed");
        return false;
    }
    TPN_LOG(TPN_INFO, "ClientCache::writeXFileSetDelta(): Finish");
    // The next delta is asked for as soon as his answer is in, unless the
    // regular pass stopped his catch-up.
    if (delta.hasMoreDelta)
        _schedule.MovedOn(peerId);
    return true;
}

bool ClientCache::writeDeltaRows(DatabaseHandle& handle, int peerId, const XFileSetDelta& delta)
{
    const int64_t revision = delta.toRevision;
    // Retirements before additions: a file retired and re-added in one delta
    // under a new remote id keeps both rows.
    auto bindRetirement = [&](unsigned int id) {
        return handle.BindInt64(1, revision) && handle.BindInt(2, peerId) && handle.BindInt64(3, id);
    };
    if (!runForEach(handle, "update XFILES set RevisionDeleted = ? where PeerId = ? and RemoteId = ?",
                    delta.deletedFileIds, bindRetirement,
                    "ClientCache::writeXFileSetDelta(): SQL error on updating XFILES"))
        return false;
    // An added file whose remote id the buddy's copy already holds fails
    // the unique constraint, and with it the delta.
    XFileRowBinder binder(3);
    if (!runForEach(
            handle, XFileInsertTemplate("PeerId, RemoteId, RevisionAdded", 3).c_str(), delta.addedFiles,
            [&](const XFile& file) {
                return handle.BindInt(1, peerId) && handle.BindInt64(2, file.id) && handle.BindInt64(3, revision) &&
                       binder.Bind(handle, file);
            },
            "ClientCache::writeXFileSetDelta(): insertXFile() failed"))
        return false;
    return runForEach(handle,
                      "update LISTITEMS set RevisionDeleted = ? where PeerId = ? and XFileRemoteId = ? and "
                      "RevisionDeleted is null",
                      delta.deletedFileIds, bindRetirement,
                      "ClientCache::writeXFileSetDelta(): SQL error on updating LISTITEMS for xfile deletion") &&
           runForEach(handle,
                      "update LISTS set RevisionDeleted = ? where PeerId = ? and ListRemoteId == ? and RevisionDeleted "
                      "is null",
                      delta.deletedPlaylistIds, bindRetirement,
                      "ClientCache::writeXFileSetDelta(): SQL error on updating LISTS for deletion") &&
           runForEach(
               handle, "insert into LISTS(ListRemoteId,PeerId,Name,RevisionAdded,RevisionDeleted) values( ?, ?, ?,?, ?)",
               delta.addedPlaylists,
               [&](const XPlaylist& list) {
                   return handle.BindInt64(1, list.id) && handle.BindInt(2, peerId) &&
                          handle.BindText(3, list.name.c_str()) && handle.BindInt64(4, revision) &&
                          handle.BindNull(5);
               },
               "ClientCache::writeXFileSetDelta(): SQL error on updating LISTS for addition") &&
           runForEach(handle,
                      "update LISTITEMS set RevisionDeleted = ? where PeerId = ? and RemoteId = ? and RevisionDeleted "
                      "is null",
                      delta.deletedPlaylistItemIds, bindRetirement,
                      "ClientCache::writeXFileSetDelta(): SQL error on updating LISTITEMS for deletion") &&
           runForEach(handle,
                      "insert into LISTITEMS( PeerId, RemoteId, ListRemoteId, XFileRemoteId, RevisionAdded, "
                      "RevisionDeleted ) values( ?, ?, ?, ?, ?, NULL)",
                      delta.addedPlaylistItems,
                      [&](const XPlaylistItem& item) {
                          return handle.BindInt(1, peerId) && handle.BindInt64(2, item.id) &&
                                 handle.BindInt64(3, item.playlistId) && handle.BindInt64(4, item.fileId) &&
                                 handle.BindInt64(5, revision);
                      },
                      "ClientCache::writeXFileSetDelta(): SQL error on updating LISTITEMS for addition");
}
