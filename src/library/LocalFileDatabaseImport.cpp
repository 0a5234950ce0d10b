// The import of a music player's library and playlists into the local
// library database.
#include <algorithm>
#include <ctime>
#include <iterator>
#include <memory>

#include "foundation/TpnLog.h"
#include "library/FileScanner.h"
#include "library/LocalFileDatabase.h"
#include "library/SqlText.h"

namespace {

// Whole seconds since the epoch; the durations logged from it and the time stamps compared with it
// have one-second resolution.
int64_t now() { return static_cast<int64_t>(time(nullptr)); }

// The live row of a playlist, or 0.
int liveListId(DatabaseHandle& handle, const std::string& name)
{
    // Only rows whose RevisionDeleted is null count, so a retired playlist that shares a name with
    // a live one is never matched. The name goes through %q rather than being pasted into the
    // statement as it is.
    return static_cast<int>(handle.QueryInt64(
        SqlText("select Id from LISTS where Name = '%q' and RevisionDeleted is null", name.c_str()).c_str()));
}

} // namespace

// Parses the player's library once, then imports files and then playlists from that one parse. The
// import is skipped when nothing changed and no import is forced. Success clears the force flag
// and tells the importer, so the next call can skip again.
bool LocalFileDatabase::importFilesAndOrPlaylists(bool doImportFiles, bool doImportPlaylists)
{
    TPN_ASSERT(doImportFiles || doImportPlaylists);
    // A skipped import returns true, so Process still stamps _lastImportTime and waits a full
    // interval before asking again.
    if (!_forceImport && !_importer->HasChangesSinceLastSuccessfulImport())
        return true;
    const int64_t start = now();
    TrackLocations tracks;
    PlaylistTracks playlists;
    // Both containers are filled even when only one kind is wanted. The playlists refer to tracks
    // by player id, and only tracks maps that id to a path.
    bool result = _importer->Import(tracks, playlists);
    if (!result) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::importFilesAndOrPlaylists(): parse FAILED in %d seconds",
                static_cast<int>(now() - start));
    } else {
        // Playlists may only come back from the parse when their import was requested.
        TPN_ASSERT(playlists.empty() || doImportPlaylists);
        TPN_LOG(TPN_INFO, "LocalFileDatabase::importFilesAndOrPlaylists(): parse ok, found %d results and took %d seconds",
                static_cast<int>(playlists.size()), static_cast<int>(now() - start));
        if (doImportFiles)
            result = importFileList(tracks);
        // Playlists are imported only after a successful file import, so GetXFileIdByPath looks up
        // files that this import has just brought in.
        if (result && doImportPlaylists)
            result = importPlaylists(playlists, tracks, doImportFiles);
    }
    // On failure _forceImport stays as it was and the importer is not told, so the next Process
    // tries again even if the library has not changed.
    if (result) {
        _forceImport = false;
        _importer->ImportSucceeded();
    }
    return result;
}

// Runs FileScanner::Scan over the player's track list inside one full update. wasEmpty, which
// BeginFullUpdate reports, reaches both the scanner and Scan. _lastScanTime is stamped only when
// the scan and EndFullUpdate both succeed.
bool LocalFileDatabase::importFileList(const TrackLocations& tracks)
{
    TPN_LOG(TPN_INFO, "scanFileList():: scan starts for player's library files");
    const int64_t start = now();
    bool wasEmpty = false;
    if (!BeginFullUpdate(wasEmpty)) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::importFileList(): FAILURE IN BeginFullUpdate()");
        return false;
    }
    FileScanner scanner(*this, wasEmpty, _scanServices);
    const bool scanned = scanner.Scan(tracks, wasEmpty);
    // Left open: the database releases it, and the pending batch rolls back.
    if (MustShutdown())
        return false;
    // The short-circuit means EndFullUpdate is attempted only after a successful scan.
    if (scanned && EndFullUpdate()) {
        TPN_LOG(TPN_INFO,
                "LocalFileDatabase::importFileList(): **** Local file scan successful after %d seconds (player's "
                "library) ****",
                static_cast<int>(now() - start));
        _lastScanTime = now();
        return true;
    }
    // A failed scan is aborted here. A failed EndFullUpdate is only logged, with no abort call.
    if (!scanned)
        AbortFullUpdate();
    TPN_LOG(TPN_ERROR,
            "LocalFileDatabase::importFileList(): **** Local file scan FAILED after %d seconds (player's library) ****",
            static_cast<int>(now() - start));
    return false;
}

// Rewrites each playlist's player track ids, in place, into XFile ids, keeping their order. Then
// it hands the result to scanPlaylist, which stores it. Tracks that are not in the database are
// dropped, and a playlist left with none is removed from the map.
bool LocalFileDatabase::importPlaylists(PlaylistTracks& playlists, const TrackLocations& tracks, bool filesFromPlayer)
{
    // The iterator is advanced by hand because erase returns the next element. The loop also stops
    // as soon as a shutdown is requested.
    for (auto playlist = playlists.begin(); playlist != playlists.end() && !MustShutdown();) {
        std::vector<uint32_t> fileIds;
        for (uint32_t trackId : playlist->second) {
            const auto track = tracks.find(trackId);
            if (track == tracks.end()) {
                TPN_ASSERT(false);
                TPN_LOG(TPN_ERROR, "LocalFileDatabase::importPlaylists(): failed to find file with external player id %d",
                        static_cast<int>(trackId));
                continue;
            }
            // 0 means no XFile row matches this path. The track is skipped, so the playlist
            // shrinks instead of failing.
            const unsigned int fileId = GetXFileIdByPath(track->second, filesFromPlayer);
            if (fileId == 0) {
                TPN_LOG(TPN_DEBUG, "LocalFileDatabase::importPlaylists(): ignoring file <%s> for playlist <%s>",
                        track->second.c_str(), playlist->first.c_str());
                continue;
            }
            fileIds.push_back(fileId);
            // Breaking here leaves a partial list. The check after the outer loop then returns
            // false, so that partial list is never written.
            if (MustShutdown())
                break;
        }
        // For example, a playlist of 3 tracks of which none is in the database is erased here.
        // scanPlaylist then retires it if it was stored before.
        if (fileIds.empty()) {
            playlist = playlists.erase(playlist);
        } else {
            playlist->second = std::move(fileIds);
            ++playlist;
        }
    }
    if (MustShutdown())
        return false;
    return scanPlaylist(playlists);
}

// Brings the stored playlists in line with the parsed ones. It first adds and retires whole lists
// by name, then updates each list's items. The list step must come first, so that
// updatePlaylistItems can find a live id for every name.
bool LocalFileDatabase::scanPlaylist(const PlaylistTracks& playlists)
{
    std::vector<std::string> namesNow;
    for (const auto& playlist : playlists)
        namesNow.push_back(playlist.first);
    std::vector<std::string> namesStored;
    {
        // The mutex is held only while the live names are read. It is released before the updates,
        // which take it again themselves.
        ScopedMutexLock lock(_mutex);
        TPN_ASSERT(_isInitialized);
        TPN_ASSERT(GetDatabase());
        DatabaseHandle handle(GetDatabase());
        if (handle.Query("select * from LISTS where RevisionDeleted is null")) {
            while (handle.FetchRow())
                namesStored.push_back(handle.GetColumnText("Name"));
            handle.CloseQuery();
        }
    }
    // std::set_difference needs both ranges sorted.
    std::sort(namesNow.begin(), namesNow.end());
    std::sort(namesStored.begin(), namesStored.end());
    std::vector<std::string> toAdd;
    std::vector<std::string> toRetire;
    // For example, parsed {A, B} and stored {B, C} give toAdd {A} and toRetire {C}. B is left to
    // updatePlaylistItems.
    std::set_difference(namesNow.begin(), namesNow.end(), namesStored.begin(), namesStored.end(),
                        std::back_inserter(toAdd));
    std::set_difference(namesStored.begin(), namesStored.end(), namesNow.begin(), namesNow.end(),
                        std::back_inserter(toRetire));
    if (!updatePlaylistList(toAdd, toRetire)) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::scanPlaylist(): failure in updatePlaylistList() ");
        return false;
    }
    if (!updatePlaylistItems(playlists)) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::scanPlaylist(): failure in updatePlaylistItems() ");
        return false;
    }
    return true;
}

// Adds and retires lists in one transaction under one new revision p, and records the counts in
// one revision row. Retiring a list soft-deletes it and its live items by setting RevisionDeleted
// to p.
bool LocalFileDatabase::updatePlaylistList(const std::vector<std::string>& toAdd,
                                           const std::vector<std::string>& toRetire)
{
    if (toAdd.empty() && toRetire.empty())
        return true;
    TPN_LOG(TPN_INFO, "LocalFileDatabase::updatePlaylistList(): %d playlist(s) added and %d playlist(s) deleted ",
            static_cast<int>(toAdd.size()), static_cast<int>(toRetire.size()));
    ScopedMutexLock lock(_mutex);
    // _revision is read under the mutex and is advanced only after a commit. After a failure the
    // next call reuses the same p.
    const long long p = static_cast<long long>(_revision) + 1;
    DatabaseHandle handle(GetDatabase());
    if (!handle.BeginTransaction()) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistList(): SQL error on BeginTransaction() ");
        return false;
    }
    int deletions = 0;
    for (const std::string& name : toRetire) {
        if (MustShutdown())
            break;
        const int id = liveListId(handle, name);
        // The name came from the live rows just read, so no match means the table changed between
        // the two locks. The name is skipped.
        if (id == 0) {
            TPN_ASSERT(false);
            continue;
        }
        // Returning without a commit also discards the updates already made for earlier names in
        // this transaction.
        if (!handle.Execute(SqlText("update LISTS set RevisionDeleted = %lld where Id = %d", p, id).c_str())) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistList(): SQL error on LISTS deletion update");
            return false;
        }
        // The deletion count is a number of lists, not of their items.
        ++deletions;
        if (!handle.Execute(SqlText("update LISTITEMS set RevisionDeleted = %lld where ListId = %d and "
                                    "RevisionDeleted is null",
                                    p, id)
                                .c_str())) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistList(): SQL error on LISTITEMS deletion update");
            return false;
        }
    }
    for (const std::string& name : toAdd) {
        if (MustShutdown())
            break;
        if (!handle.Execute(SqlText("insert into LISTS( Name, RevisionAdded, RevisionDeleted ) values( '%q', %lld, "
                                    "NULL)",
                                    name.c_str(), p)
                                .c_str())) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistList(): SQL error on LISTS addition update");
            return false;
        }
    }
    // Leaving the handle rolls the transaction back.
    if (MustShutdown())
        return false;
    // List additions and deletions go in their own columns of the revision row, and the item
    // columns stay 0.
    if (!insertRevisionRow(handle, static_cast<unsigned int>(p), 0, 0, static_cast<int>(toAdd.size()), deletions, 0,
                           0)) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistList(): SQL error on revision update");
        return false;
    }
    if (!handle.CommitTransaction()) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistList(): SQL error on COMMIT");
        return false;
    }
    // The in-memory revision moves only after the commit has succeeded.
    _revision = static_cast<unsigned int>(p);
    TPN_LOG(TPN_INFO, "Database REVISION updated to %d after playlist list update", static_cast<int>(_revision));
    return true;
}

// Makes each list's live items match the wanted XFile ids in order, with as few changes as the
// matching below finds. Once a revision holds limit changes it is committed, and a new one is
// started.
bool LocalFileDatabase::updatePlaylistItems(const PlaylistTracks& playlists)
{
    // Every revision cut at the limit is committed on its own and the mutex
    // is given back between two of them, as in the full update: a large
    // import must not hold the serving side's deltas for its whole length.
    auto lock = std::make_unique<ScopedMutexLock>(_mutex);
    DatabaseHandle handle(GetDatabase());
    if (!handle.BeginTransaction()) {
        TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): SQL error on BeginTransaction() ");
        return false;
    }
    const unsigned int limit = PlaylistItemLimit();
    unsigned int p = _revision + 1;
    int additions = 0;
    int deletions = 0;
    bool changed = false;
    // Writes the revision being filled and commits it.
    auto closeRevision = [&]() {
        TPN_LOG(TPN_DEBUG, "LocalFileDatabase::updatePlaylistItems(): additionCount is %d - deletionCount is %d",
                additions, deletions);
        if (!insertRevisionRow(handle, p, 0, 0, 0, 0, additions, deletions)) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): SQL error on REVISIONS insertion");
            return false;
        }
        if (!handle.CommitTransaction()) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): SQL error on COMMIT");
            return false;
        }
        // p is the revision just committed, and later changes go to p + 1.
        _revision = p++;
        additions = 0;
        deletions = 0;
        return true;
    };
    // Closes the revision being filled once it holds the limit, and lets
    // others in before the next one starts.
    auto countChange = [&]() {
        changed = true;
        // For example, with a limit of 1000, the 999th change leaves the revision open. The 1000th
        // closes revision p and starts p + 1 in a new transaction.
        if (static_cast<unsigned int>(additions + deletions) < limit)
            return true;
        if (!closeRevision())
            return false;
        // The old lock is released before the new one is made. make_unique alone would lock the
        // mutex while it is still held.
        lock.reset();
        lock = std::make_unique<ScopedMutexLock>(_mutex);
        if (!handle.BeginTransaction()) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): SQL error on BeginTransaction() ");
            return false;
        }
        return true;
    };
    for (const auto& [name, wanted] : playlists) {
        if (MustShutdown())
            break;
        const int listId = liveListId(handle, name);
        // Names added by updatePlaylistList should be live. A name that is not live is logged and
        // skipped.
        if (listId == 0) {
            TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): fail find id of playlist %s ", name.c_str());
            continue;
        }
        std::vector<std::pair<int64_t, int64_t>> stored;
        // Ordering by Id gives the stored items in insertion order, which is what is compared with
        // the wanted order.
        if (handle.Query(SqlText("select Id, XFileId from LISTITEMS where ListId = '%d' and RevisionDeleted is null "
                                 "order by Id",
                                 listId)
                             .c_str())) {
            while (handle.FetchRow())
                stored.emplace_back(handle.GetColumnInt64("Id"), handle.GetColumnInt64("XFileId"));
            handle.CloseQuery();
        }
        // This is a single forward match. Stored [5, 7, 9] against wanted [5, 9, 11] keeps 5,
        // deletes 7, keeps 9 and appends 11. Items are only ever appended, so kept items come
        // before new ones in Id order.
        size_t next = 0;
        for (const auto& [itemId, fileId] : stored) {
            if (next < wanted.size() && fileId == wanted[next]) {
                ++next;
                continue;
            }
            // The deletion goes into the revision being filled, p. After countChange has closed a
            // revision, p has moved on.
            if (!handle.Execute(SqlText("update LISTITEMS set RevisionDeleted = %d where ListId = %d and Id = %lld",
                                        static_cast<int>(p), listId, static_cast<long long>(itemId))
                                    .c_str())) {
                TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): SQL error on LISTITEMS deletion update");
                return false;
            }
            ++deletions;
            if (!countChange())
                return false;
        }
        for (; next < wanted.size(); ++next) {
            if (!handle.Execute(SqlText("insert into LISTITEMS( ListId, XFileId, RevisionAdded, RevisionDeleted ) "
                                        "values( %d, %d, %d, NULL)",
                                        listId, static_cast<int>(wanted[next]), static_cast<int>(p))
                                    .c_str())) {
                TPN_LOG(TPN_ERROR, "LocalFileDatabase::updatePlaylistItems(): SQL error on LISTITEMS addition update");
                return false;
            }
            ++additions;
            if (!countChange())
                return false;
        }
    }
    // Leaving the handle rolls back the revision still open; those already
    // cut stay, whole, and the next import compares against them.
    if (MustShutdown())
        return false;
    // With no change at all, no revision row is written and _revision stays as it was.
    if (!changed)
        return true;
    // Both counts are zero when the last change closed a revision exactly at the limit. The empty
    // transaction countChange then opened is left to the handle.
    if ((additions != 0 || deletions != 0) && !closeRevision())
        return false;
    TPN_LOG(TPN_INFO, "Database REVISION updated to %d after playlist items update", static_cast<int>(_revision));
    return true;
}
