// The full update (a scan or import turned into revisions), the retirement
// of a removed root and the comparison of ROOTS with the configured folders.
#include <algorithm>
#include <iterator>

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "library/FileDatabase.h"
#include "library/SqlText.h"

namespace {

// The list of ids in one "update ... where Id in (...)" grows just past this.
constexpr size_t kVerifiedListLength = 1024;

} // namespace

bool FileDatabase::BeginFullUpdate(bool& wasEmpty)
{
    // Cleared first, so every failure below leaves wasEmpty false.
    wasEmpty = false;
    ScopedMutexLock lock(_mutex);
    if (!_isInitialized)
        return false;
    // A second begin while an update is open also drops the open one and its uncommitted batch,
    // then fails.
    if (_updateDatabaseHandle) {
        TPN_ASSERT(false);
        releaseFullUpdate();
        return false;
    }
    // The update's own connection. Its transaction is the pending batch, kept apart from the
    // pooled reader connections.
    _updateDatabaseHandle = std::make_unique<DatabaseHandle>(GetDatabase());
    _pendingAdditions = 0;
    _verifiedIds.clear();
    _databaseWasEmpty = false;
    if (!_updateDatabaseHandle->IsConnected()) {
        releaseFullUpdate();
        return false;
    }
    // Only a file this run created can be taken as empty. An existing file is never assumed empty,
    // even if it holds no rows.
    if (WasCreated())
        _databaseWasEmpty = _updateDatabaseHandle->QueryInt64("select count(*) from XFILES") == 0;
    // Committed on its own, before any batch: it touches every live row, and
    // inside a batch it would spill the cache and lock the file against the
    // serving connections until the first revision closes.
    if (!_updateDatabaseHandle->Execute("update XFILES set Verified = 0 where RevisionDeleted is null")) {
        TPN_LOG(TPN_ERROR, "SQL error");
        releaseFullUpdate();
        return false;
    }
    // Copied out only on success, after the Verified reset has committed.
    wasEmpty = _databaseWasEmpty;
    return true;
}

bool FileDatabase::CheckFile(int rootId, bool force, const std::string& fileHandle, int64_t modificationTime,
                             int64_t size, bool isFolder)
{
    ScopedMutexLock lock(_mutex);
    // No lookup is made here. A forced file's old row is not marked verified, so EndFullUpdate
    // retires it once the caller adds the new row.
    if (_databaseWasEmpty || force)
        return true;
    TPN_ASSERT(_updateDatabaseHandle.get() != NULL);
    // Without an open update, or when the lookup query fails, the file is treated as new.
    if (!_updateDatabaseHandle)
        return true;
    DatabaseHandle& handle = *_updateDatabaseHandle;
    // On the update's own connection: it also sees the rows of the open batch.
    // Only the columns compared: the row lookup is the cost of a rescan.
    if (!handle.Query(SqlText("select Id, DateModified, Size, IsFolder from XFILES where RootId == %d and FileHandle "
                              "== '%q' and RevisionDeleted is null",
                              rootId, fileHandle.c_str())
                          .c_str()))
        return true;
    if (!handle.FetchRow()) {
        handle.CloseQuery();
        return true;
    }
    const unsigned int id = static_cast<unsigned int>(handle.GetColumnInt64("Id"));
    const int64_t storedTime = handle.GetColumnInt64("DateModified");
    const int64_t storedSize = handle.GetColumnInt64("Size");
    const bool storedIsFolder = handle.GetColumnInt("IsFolder") != 0;
    handle.CloseQuery();

    // A folder matches on its kind alone. A file also needs the same modification time and size.
    // Example: a stored size of 100 against a current 120 retires the row with the pending number
    // and returns true.
    if (storedIsFolder == isFolder && (isFolder || (storedTime == modificationTime && storedSize == size))) {
        // Ids are only collected here. Verified = 1 is written at EndFullUpdate by
        // confirmVerifiedRows.
        _verifiedIds.push_back(id);
        return false;
    }
    // The retirement goes into the pending batch and is counted when that revision closes. The
    // result is true even if the SQL fails.
    if (!openPendingBatch() ||
        !handle.Execute(SqlText("update XFILES set RevisionDeleted = %lld where Id == %lld",
                                static_cast<long long>(_revision) + 1, static_cast<long long>(id))
                            .c_str()))
        TPN_LOG(TPN_ERROR, "SQL error");
    return true;
}

bool FileDatabase::AddOrUpdateFile(std::unique_ptr<XFile> file, int rootId, const std::string& fileHandle)
{
    ScopedMutexLock lock(_mutex);
    TPN_ASSERT(_updateDatabaseHandle.get() != NULL);
    // A null file, no open update, or a failed batch or insert leaves the addition count
    // unchanged.
    if (!_updateDatabaseHandle || !file || !openPendingBatch() ||
        !insertXFile(*file, fileHandle, *_updateDatabaseHandle, rootId, _revision + 1))
        return false;
    ++_pendingAdditions;
    // With a limit of 500, the 500th addition closes and commits the revision. The next change
    // opens a new batch under the next number.
    if (_pendingAdditions >= _maxAdditionsPerDelta)
        return closePendingRevision(false);
    return true;
}

bool FileDatabase::EndFullUpdate()
{
    ScopedMutexLock lock(_mutex);
    TPN_ASSERT(_isInitialized);
    TPN_ASSERT(_updateDatabaseHandle.get() != NULL);
    if (!_updateDatabaseHandle)
        return false;
    // Confirmations come first, so the retirement of unverified rows in closePendingRevision
    // spares every row this scan found unchanged.
    if (!confirmVerifiedRows()) {
        // Rows not confirmed yet must not be retired: drop the last batch.
        releaseFullUpdate();
        return false;
    }
    // The last revision also takes every live row left with Verified = 0, which means rows not
    // seen by this scan.
    const bool closed = closePendingRevision(true);
    releaseFullUpdate();
    return closed;
}

void FileDatabase::AbortFullUpdate()
{
    ScopedMutexLock lock(_mutex);
    releaseFullUpdate();
}

void FileDatabase::releaseFullUpdate()
{
    // Destroying the handle rolls back a batch still open.
    _updateDatabaseHandle.reset();
    // Every update field is reset, so the next BeginFullUpdate starts clean.
    _verifiedIds.clear();
    _pendingAdditions = 0;
    _databaseWasEmpty = false;
}

bool FileDatabase::openPendingBatch()
{
    // The batch opens lazily at the first change and is reused until a commit ends it.
    return _updateDatabaseHandle->InTransaction() || _updateDatabaseHandle->BeginTransaction();
}

bool FileDatabase::confirmVerifiedRows()
{
    // Even with nothing to confirm, a shutdown request still makes EndFullUpdate drop the last
    // batch.
    if (_verifiedIds.empty())
        return !MustShutdown();
    if (!openPendingBatch())
        return false;
    // Ids are joined with commas into one IN list, which is flushed once it passes
    // kVerifiedListLength characters or at the last id. For example, about 200 six-digit ids go in
    // each statement.
    std::string list;
    for (size_t i = 0; i < _verifiedIds.size(); ++i) {
        // Stopping midway returns false, and EndFullUpdate then drops the batch before anything is
        // retired.
        if (MustShutdown())
            return false;
        if (!list.empty())
            list += ',';
        list += std::to_string(_verifiedIds[i]);
        if (list.size() > kVerifiedListLength || i + 1 == _verifiedIds.size()) {
            if (!_updateDatabaseHandle->Execute(
                    SqlText("update XFILES set Verified = 1 where Id in (%s)", list.c_str()).c_str()))
                TPN_LOG(TPN_ERROR, "SQL error");
            list.clear();
        }
    }
    return true;
}

bool FileDatabase::closePendingRevision(bool retireUnverified)
{
    TPN_ASSERT(_isInitialized);
    TPN_ASSERT(_updateDatabaseHandle.get() != NULL);
    if (!_updateDatabaseHandle)
        return false;
    DatabaseHandle& handle = *_updateDatabaseHandle;
    // p is the pending number that CheckFile's retirements and AddOrUpdateFile's rows already
    // carry.
    const unsigned int p = _revision + 1;
    if (retireUnverified) {
        if (!openPendingBatch() ||
            !handle.Execute(SqlText("update XFILES set RevisionDeleted = %lld where Verified == 0 and RevisionDeleted "
                                    "is null ",
                                    static_cast<long long>(p))
                                .c_str())) {
            TPN_LOG(TPN_ERROR, "closePendingRevision(): SQL error");
            return false;
        }
    }
    // The count covers every row retired under p: changed files from CheckFile and, at the end,
    // unverified rows.
    const int64_t deletions =
        handle.QueryInt64(SqlText("select count(*) from XFILES where RevisionDeleted == %lld", static_cast<long long>(p))
                              .c_str());
    // No addition and no retirement means no revision number is taken, and _revision stays where
    // it was.
    if (_pendingAdditions == 0 && deletions <= 0) {
        _pendingAdditions = 0;
        // What the batch holds (confirmations only) needs no revision.
        return !handle.InTransaction() || handle.CommitTransaction();
    }
    // Playlist entries pointing at files retired under p are retired in the same revision. Their
    // count goes into the REVISIONS row.
    const int itemDeletions = retirePlaylistItemsOfRetiredFiles(handle, p);
    if (itemDeletions < 0) {
        TPN_LOG(TPN_ERROR, "closePendingRevision(): SQL error when updating playlist items");
        return false;
    }
    // Playlist and playlist-item additions, and playlist deletions, are always 0 for a scan
    // revision.
    if (!insertRevisionRow(handle, p, static_cast<int>(_pendingAdditions), static_cast<int>(deletions), 0, 0, 0,
                           itemDeletions)) {
        TPN_LOG(TPN_ERROR, "closePendingRevision(): SQL error inserting new revision");
        return false;
    }
    // The rows must be readable on the serving connections before _revision
    // lets a delta ask for them.
    if (handle.InTransaction() && !handle.CommitTransaction()) {
        TPN_LOG(TPN_ERROR, "closePendingRevision(): SQL error on COMMIT");
        // The batch is gone; the next scan adds its rows again.
        _pendingAdditions = 0;
        return false;
    }
    // Moved only after the commit, so a delta never asks for a revision whose rows the readers
    // cannot see yet.
    _revision = p;
    TPN_LOG(TPN_INFO, "Database REVISION updated to %d", static_cast<int>(_revision));
    _pendingAdditions = 0;
    return true;
}

bool FileDatabase::RootDeletionUpdate(const TpnFilePath& directory)
{
    ScopedMutexLock lock(_mutex);
    if (!_isInitialized)
        return false;
    // A pooled connection with a transaction of its own, separate from any full-update batch. On
    // an early return after BEGIN, the handle going out of scope takes the open transaction with
    // it.
    DatabaseHandle handle(GetDatabase());
    const int rootId = rootIdByDirectory(handle, directory);
    if (rootId == 0) {
        TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): could not find deleted root <%s>",
                directory.ToNative().c_str());
        return false;
    }
    if (!handle.BeginTransaction()) {
        TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): SQL error on BEGIN TRANSACTION");
        return false;
    }
    // The same pending number a full update would use. Both run under the mutex, so they cannot
    // collide.
    const unsigned int p = _revision + 1;
    if (!handle.Execute(SqlText("update XFILES set RevisionDeleted = %lld where RootId == %d and RevisionDeleted is "
                                "null ",
                                static_cast<long long>(p), rootId)
                            .c_str())) {
        TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): SQL error");
        return false;
    }
    const int64_t deletions =
        handle.QueryInt64(SqlText("select count(*) from XFILES where RevisionDeleted == %lld", static_cast<long long>(p))
                              .c_str());
    // A root never scanned, or already emptied, retires nothing: it takes no
    // revision number, which would otherwise exist without a REVISIONS row.
    if (deletions > 0) {
        const int itemDeletions = retirePlaylistItemsOfRetiredFiles(handle, p);
        if (itemDeletions < 0) {
            TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): SQL error when updating playlist items");
            return false;
        }
        if (!insertRevisionRow(handle, p, 0, static_cast<int>(deletions), 0, 0, 0, itemDeletions)) {
            TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): SQL error when inserting new revision");
            return false;
        }
    }
    // The ROOTS row is deleted in the same transaction, whether or not any file was retired.
    if (!handle.Execute(SqlText("delete from ROOTS where Id == %d ", rootId).c_str())) {
        TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): SQL error");
        return false;
    }
    if (!handle.CommitTransaction()) {
        TPN_LOG(TPN_ERROR, "FileDatabase::RootDeletionUpdate(): SQL error on COMMIT");
        return false;
    }
    // The number is taken only after commit, and only when a revision row was written.
    if (deletions > 0) {
        _revision = p;
        TPN_LOG(TPN_INFO, "Database REVISION updated to %d after root deletion", static_cast<int>(_revision));
    }
    return true;
}

bool FileDatabase::GetRootChanges(std::vector<TpnFilePath>& unchanged, std::vector<TpnFilePath>& added,
                                  std::vector<TpnFilePath>& removed)
{
    ScopedMutexLock lock(_mutex);
    // The outputs are cleared before the init check, so a false result always leaves them empty.
    unchanged.clear();
    added.clear();
    removed.clear();
    if (!_isInitialized)
        return false;
    DatabaseHandle handle(GetDatabase());
    return compareRootDirectories(handle, unchanged, added, removed);
}

bool FileDatabase::compareRootDirectories(DatabaseHandle& handle, std::vector<TpnFilePath>& unchanged,
                                          std::vector<TpnFilePath>& added, std::vector<TpnFilePath>& removed)
{
    unchanged.clear();
    added.clear();
    removed.clear();
    std::vector<TpnFilePath> stored;
    if (handle.Query("select * from ROOTS")) {
        while (handle.FetchRow())
            stored.push_back(TpnFilePath::FromNative(handle.GetColumnText("Directory")));
        handle.CloseQuery();
    }
    std::vector<TpnFilePath> configured;
    // The configured shared folders come from the global configuration manager, not from this
    // file.
    TheConfig->GetSharedFolders(configured);
    // Ordered and matched byte by byte, case included.
    std::sort(stored.begin(), stored.end());
    std::sort(configured.begin(), configured.end());
    std::set_intersection(configured.begin(), configured.end(), stored.begin(), stored.end(),
                          std::back_inserter(unchanged));
    std::set_difference(configured.begin(), configured.end(), stored.begin(), stored.end(),
                        std::back_inserter(added));
    std::set_difference(stored.begin(), stored.end(), configured.begin(), configured.end(),
                        std::back_inserter(removed));
    for (const TpnFilePath& folder : added)
        TPN_LOG(TPN_INFO, "Detected new shared folder configured: <%s>", folder.ToNative().c_str());
    for (const TpnFilePath& folder : removed)
        TPN_LOG(TPN_INFO, "Detected shared folder removed: <%s>", folder.ToNative().c_str());
    // Unchanged folders alone give false, even when there are some.
    return !added.empty() || !removed.empty();
}
