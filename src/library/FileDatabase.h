// The local library database: ServerDatabase.db, the peer's index of every
// file, folder and playlist it shares, kept in numbered revisions.
//
// Revisions: _revision is the last closed revision (1 before any). Every
// change is written with the pending number _revision + 1 and stays invisible
// to deltas until its REVISIONS row exists; closing a revision moves
// _revision onto that row, so _revision always equals max(Revision) (or 1).
// Rows are never deleted from XFILES, LISTS and LISTITEMS: they get a
// RevisionAdded and, when they go, a RevisionDeleted.
//
// Full update: a scan or an import confirms, retires and adds rows between
// BeginFullUpdate and EndFullUpdate / AbortFullUpdate, on a connection of its
// own. Its changes are written in one transaction per revision: the
// transaction opens at the first change after the start or after a cut and
// commits when the revision closes (every MaxScanDelta additions, and at the
// end). An aborted or interrupted update therefore leaves only closed
// revisions behind, and the next scan redoes the rest.
//
// Threads: one mutex guards every field and every use of the file; each
// operation holds it for its own run only, so the serving threads read
// deltas and paths between two steps of a scan. Readers use pooled
// connections, and since every commit happens under the mutex, a reader
// never meets the file locked by the update's open transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "XmlBindingH.h"
#include "foundation/Mutex.h"
#include "foundation/TpnFilePath.h"
#include "persistence/SqliteDatabase.h"

class Processor;

class FileDatabase : public SqliteDatabase {
public:
    static constexpr int kSchemaVersion = 235533;

    // owner: the processor whose shutdown request the long operations poll
    // (may be null); the file is databaseFolder/ServerDatabase.db.
    FileDatabase(Processor* owner, const Peer& serverPeer, const TpnFilePath& databaseFolder,
                 unsigned int maxAdditionsPerDelta);
    // Releases a full update still open (its pending changes roll back).
    ~FileDatabase() override;

    // Opens or builds the file and reads the current revision.
    [[nodiscard]] virtual bool Initialize();
    bool InitializeTables(DatabaseHandle& handle) override;

    unsigned int GetCurrentRevision();
    int GetDatabaseSignature();

    // ROOTS: a shared root directory, by its full path (exact bytes).
    [[nodiscard]] bool AddRootDirectory(const TpnFilePath& directory);
    // The ROOTS Id of directory, or 0.
    int GetRootIdByDirectory(const TpnFilePath& directory);
    // The live file (not folder) row at a path, or 0. A player's file is
    // looked up by its absolute path under root 0; a file of the shared
    // folders under the longest root that contains it on a separator.
    unsigned int GetXFileIdByPath(const std::string& utf8Path, bool fromPlayerLibrary);

    // The full update; only one is open at a time and only one thread runs it.
    // wasEmpty: the file was created by this run and holds no row yet, so
    // every file is new and CheckFile need not look.
    [[nodiscard]] bool BeginFullUpdate(bool& wasEmpty);
    // True when the caller must build and add a row for the file: it is new
    // or changed (the changed row is retired). An unchanged row is confirmed.
    bool CheckFile(int rootId, bool force, const std::string& fileHandle, int64_t modificationTime, int64_t size,
                   bool isFolder);
    // Adds the row to the pending revision, which closes once it holds
    // maxAdditionsPerDelta additions.
    [[nodiscard]] bool AddOrUpdateFile(std::unique_ptr<XFile> file, int rootId, const std::string& fileHandle);
    // Confirms the checked rows, retires every live row neither confirmed nor
    // added, and closes the last revision. False when shutdown was requested
    // meanwhile (nothing of the last revision is kept) or on an SQL failure.
    [[nodiscard]] bool EndFullUpdate();
    // Drops the update and every change since its last closed revision.
    void AbortFullUpdate();

    // Retires every live row under a removed root in one revision of its own
    // (none when nothing was live under it) and deletes the ROOTS row.
    [[nodiscard]] bool RootDeletionUpdate(const TpnFilePath& directory);
    // Compares ROOTS with the configured shared folders; true when one was
    // added or removed.
    bool GetRootChanges(std::vector<TpnFilePath>& unchanged, std::vector<TpnFilePath>& added,
                        std::vector<TpnFilePath>& removed);

    // The changes from fromRevision up to at most maxAdditionsPerDelta
    // additions (a single revision always whole).
    void ReadDeltaFromDatabase(unsigned int fromRevision, XFileSetDelta& delta);
    // The delta a buddy asked for, as the bytes it receives: encrypted with
    // sessionKey when one is given, in the form buffer.isText selects. A
    // revision above the current one is answered from 0. False (buffer
    // untouched) before initialization or when the conversion failed.
    [[nodiscard]] bool ProvideDelta(const unsigned char* sessionKey, XmlBuffer& buffer, unsigned int fromRevision);

    // The owner's shutdown request, which long operations poll.
    bool MustShutdown() const;

protected:
    // Both called with _mutex held.
    bool compareRootDirectories(DatabaseHandle& handle, std::vector<TpnFilePath>& unchanged,
                                std::vector<TpnFilePath>& added, std::vector<TpnFilePath>& removed);
    bool insertXFile(const XFile& file, const std::string& fileHandle, DatabaseHandle& handle, int rootId,
                     unsigned int revisionAdded);
    void readXFileRow(DatabaseHandle& handle, XFile& file);
    // Inserts the REVISIONS row of revision with its counts, dated now.
    bool insertRevisionRow(DatabaseHandle& handle, unsigned int revision, int additions, int deletions,
                           int playlistAdditions, int playlistDeletions, int itemAdditions, int itemDeletions);
    // Retires the playlist entries of the files retired in revision; the
    // number of entries retired in it, or -1.
    int retirePlaylistItemsOfRetiredFiles(DatabaseHandle& handle, unsigned int revision);

    unsigned int PlaylistItemLimit() const { return _playlistItemLimit; }
    unsigned int MaxAdditionsPerDelta() const { return _maxAdditionsPerDelta; }

    Mutex _mutex;
    unsigned int _revision = 1;

private:
    // With _mutex held.
    int rootIdByDirectory(DatabaseHandle& handle, const TpnFilePath& directory);
    bool closePendingRevision(bool retireUnverified);
    // Opens the transaction of the pending revision on the update's connection.
    bool openPendingBatch();
    bool confirmVerifiedRows();
    void releaseFullUpdate();
    unsigned int getDeltaEndRevision(DatabaseHandle& handle, unsigned int fromRevision);
    void readDelta(unsigned int fromRevision, XFileSetDelta& delta);

    Processor* _owner;
    Peer _serverPeer;
    TpnFilePath _databasePath;
    unsigned int _maxAdditionsPerDelta;
    unsigned int _playlistItemLimit;
    std::unique_ptr<DatabaseHandle> _updateDatabaseHandle;
    std::vector<unsigned int> _verifiedIds;
    unsigned int _pendingAdditions = 0;
    bool _databaseWasEmpty = false;
};
