/*
 * Keeps the server's SQLite file of shared roots, files, playlists and revisions. InitializeTables
 * creates the schema. Initialize adds the playlist indexes on every open and restores the current
 * revision from REVISIONS. Rows are retired by setting RevisionDeleted to a revision rather than
 * being deleted. Public methods take _mutex and mostly refuse to work before Initialize. The
 * lower-case helpers run on a DatabaseHandle that their caller supplies.
 */
#include "library/FileDatabase.h"

#include <algorithm>
#include <ctime>

#include "foundation/Processor.h"
#include "foundation/TpnLog.h"
#include "library/SqlText.h"
#include "library/XFileRow.h"

namespace {

// Declared types ("string" included) as written: SQLite derives each
// column's affinity from them, and existing files were made with them.
constexpr const char* kCreateStatements[] = {
    "create table CONFIGS ( Id integer primary key autoincrement not null, FileSharingType "
    "integer,PlaylistSharingType integer )",
    "create table REVISIONS ( Revision integer primary key not null, Additions integer not null, Deletions integer "
    "not null, PlaylistAdditions integer not null, PlaylistDeletions integer not null, PlaylistItemAdditions integer "
    "not null, PlaylistItemDeletions integer not null, Date integer )",
    "create table XFILES ( Id integer primary key autoincrement not null, RootId integer not null, FileHandle string "
    "not null, Verified integer, RevisionAdded integer not null, RevisionDeleted integer, DisplayName string not "
    "null, DisplayPath string not null, IsFolder integer not null, Size integer not null, FileType integer not null, "
    "Usage integer not null, DateCreated integer not null, DateModified integer not null, TranscodingType integer, "
    "MusicChannels integer, MusicKind integer, MusicName string, MusicAlbum string, MusicArtist string, "
    "MusicComposer string, MusicComment string, MusicDescription string, MusicGenre string, MusicYear integer, "
    "MusicTime integer, MusicStartTime integer, MusicStopTime integer, MusicTrackCount integer, MusicTrackNumber "
    "integer, MusicDiscCount integer, MusicDiscNumber integer, MusicCompilation integer, MusicBitRate integer, "
    "MusicSampleRate integer, MusicUserRating integer, MusicBpm integer, MusicEqPreset string, MusicRelativeVolume "
    "integer, MusicDataKind integer, MusicDataUrl string )",
    "create index XFILES_ROOTID_FILEHANDLE_INDEX on XFILES( RootId, FileHandle )",
    "create table ROOTS ( Id integer primary key autoincrement not null, Directory string not null)",
    "create table LISTS ( Id integer primary key not null, Name string not null, RevisionAdded integer not null, "
    "RevisionDeleted integer )",
    "create table LISTITEMS ( Id integer primary key not null, ListId integer not null references LISTS, XFileId "
    "integer not null references XFILES, RevisionAdded integer not null, RevisionDeleted integer )",
};

// The playlist import looks lists up by name and items by list. Created at
// every open, so a file made before they existed gains them.
constexpr const char* kIndexStatements[] = {
    "create index if not exists LISTS_NAME_INDEX on LISTS( Name )",
    "create index if not exists LISTITEMS_LISTID_INDEX on LISTITEMS( ListId )",
};

// Whether path lies strictly inside root, on a separator boundary (root
// "/m/Music" holds "/m/Music/a.mp3", not "/m/Musicals/a.mp3"); handle then
// receives the part below root. Bytes are compared exactly.
bool handleBelowRoot(const std::string& path, const std::string& root, std::string& handle)
{
    // Requiring path to be longer than root makes path[start] below valid. Example: root
    // "/m/Music" and path "/m/Music/a.mp3" give start 9 and handle "a.mp3"; root "/m/Music/" gives
    // the same. Root "/m" and path "/m/" give an empty handle.
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    const char separator = static_cast<char>(TpnFilePath::kSeparator);
    size_t start = root.size();
    if (root.back() != separator) {
        if (path[start] != separator)
            return false;
        ++start;
    }
    handle = path.substr(start);
    return true;
}

} // namespace

// The playlist item limit is four times the additions per delta with a floor of 1024: 100 gives
// 1024 and 500 gives 2000.
FileDatabase::FileDatabase(Processor* owner, const Peer& serverPeer, const TpnFilePath& databaseFolder,
                           unsigned int maxAdditionsPerDelta)
    : _owner(owner),
      _serverPeer(serverPeer),
      _databasePath(databaseFolder),
      _maxAdditionsPerDelta(maxAdditionsPerDelta),
      _playlistItemLimit(std::max(4 * maxAdditionsPerDelta, 1024u))
{
    _databasePath.AppendComponent(TpnUtf16String(u"ServerDatabase.db"));
}

// Locks so releaseFullUpdate does not run while another thread holds the mutex.
FileDatabase::~FileDatabase()
{
    ScopedMutexLock lock(_mutex);
    releaseFullUpdate();
}

// A second call only logs and returns true. A failed index is logged but does not fail the open.
// An empty REVISIONS table or a non-positive maximum leaves _revision unchanged.
bool FileDatabase::Initialize()
{
    ScopedMutexLock lock(_mutex);
    if (_isInitialized) {
        TPN_LOG(TPN_ERROR, "SERVER DATABASE: Initialize() invoked more than once");
        return true;
    }
    if (!InitializeDatabase(_databasePath, kSchemaVersion))
        return false;
    DatabaseHandle handle(GetDatabase());
    for (const char* statement : kIndexStatements)
        if (!handle.Execute(statement))
            TPN_LOG(TPN_ERROR, "SERVER DATABASE: cannot create an index (%s)", statement);
    const int64_t lastRevision = handle.QueryInt64("select max(Revision) from REVISIONS");
    if (lastRevision > 0)
        _revision = static_cast<unsigned int>(lastRevision);
    TPN_LOG(TPN_INFO, "SERVER DATABASE current revision: %d", static_cast<int>(_revision));
    return true;
}

// Runs in order, the XFILES index after its table; the first failure returns false and the later
// statements are not run.
bool FileDatabase::InitializeTables(DatabaseHandle& handle)
{
    TPN_LOG(TPN_INFO, "Server database:  initializing tables (new database)");
    for (const char* statement : kCreateStatements) {
        if (!handle.Execute(statement)) {
            TPN_LOG(TPN_ERROR, "SQL error");
            return false;
        }
    }
    return true;
}

unsigned int FileDatabase::GetCurrentRevision()
{
    ScopedMutexLock lock(_mutex);
    TPN_ASSERT(_isInitialized);
    return _revision;
}

// Unlike GetCurrentRevision, this does not take _mutex.
int FileDatabase::GetDatabaseSignature()
{
    TPN_ASSERT(_isInitialized);
    return SqliteDatabase::GetDatabaseSignature();
}

// Without an owner there is never a request to shut down.
bool FileDatabase::MustShutdown() const
{
    return _owner != nullptr && _owner->MustShutdown();
}

// Directory has no unique constraint, so adding the same directory twice makes two rows;
// rootIdByDirectory then returns whichever is fetched first.
bool FileDatabase::AddRootDirectory(const TpnFilePath& directory)
{
    ScopedMutexLock lock(_mutex);
    if (!_isInitialized)
        return false;
    if (directory.IsEmpty()) {
        TPN_LOG(TPN_ERROR, "FileDatabase::AddRootDirectory(): cannot add empty directory");
        return false;
    }
    DatabaseHandle handle(GetDatabase());
    if (!handle.Execute(SqlText("insert into ROOTS (Directory) values('%q')", directory.ToNative().c_str()).c_str())) {
        TPN_LOG(TPN_ERROR, "FileDatabase::AddRootDirectory(): SQL error");
        return false;
    }
    return true;
}

int FileDatabase::GetRootIdByDirectory(const TpnFilePath& directory)
{
    ScopedMutexLock lock(_mutex);
    if (!_isInitialized)
        return 0;
    DatabaseHandle handle(GetDatabase());
    return rootIdByDirectory(handle, directory);
}

// Matches the native text exactly. Returns 0 when no row matches; the log names the call by
// another class's name.
int FileDatabase::rootIdByDirectory(DatabaseHandle& handle, const TpnFilePath& directory)
{
    const std::string utf8 = directory.ToNative();
    int rootId = 0;
    if (handle.Query(SqlText("select * from ROOTS where Directory == '%q'", utf8.c_str()).c_str())) {
        if (handle.FetchRow())
            rootId = handle.GetColumnInt("Id");
        handle.CloseQuery();
    }
    if (rootId == 0)
        TPN_LOG(TPN_INFO, "LocalFileDatabase::GetRootIdByDirectory(): failed to retrieve root directory for <%s>",
                utf8.c_str());
    return rootId;
}

// With fromPlayerLibrary the path itself is the handle under root 0; otherwise the path must lie
// under a recorded root. Only a live (RevisionDeleted null) file row counts, never a folder. 0
// means no such row.
unsigned int FileDatabase::GetXFileIdByPath(const std::string& utf8Path, bool fromPlayerLibrary)
{
    ScopedMutexLock lock(_mutex);
    if (!_isInitialized) {
        TPN_ASSERT(false);
        return 0;
    }
    DatabaseHandle handle(GetDatabase());
    int rootId = 0;
    std::string fileHandle = utf8Path;
    if (!fromPlayerLibrary) {
        // The longest root wins, so a root nested in another finds its own rows.
        size_t matchedLength = 0;
        bool matched = false;
        if (handle.Query("select * from ROOTS")) {
            while (handle.FetchRow()) {
                const std::string directory = handle.GetColumnText("Directory");
                std::string below;
                // With >=, the longest root wins and a later root of equal length replaces an
                // earlier one. Roots "/m" and "/m/Music" with "/m/Music/a.mp3" give the second
                // root and handle "a.mp3".
                if (directory.size() >= matchedLength && handleBelowRoot(utf8Path, directory, below)) {
                    matched = true;
                    matchedLength = directory.size();
                    rootId = handle.GetColumnInt("Id");
                    fileHandle = below;
                }
            }
            handle.CloseQuery();
        }
        if (!matched) {
            TPN_LOG(TPN_INFO, "Filepath <%s> is not under any shared root", utf8Path.c_str());
            return 0;
        }
    }
    // A root's own row and the root itself name no file.
    if (fileHandle.empty())
        return 0;
    const int64_t id = handle.QueryInt64(SqlText("select Id from XFILES where RootId = %d  and FileHandle = '%q' and "
                                                 "RevisionDeleted is null and IsFolder = 0",
                                                 rootId, fileHandle.c_str())
                                             .c_str());
    return id > 0 ? static_cast<unsigned int>(id) : 0;
}

// The first four columns are given here, with Verified always 1; XFileInsertStatement fills the
// rest from file.
bool FileDatabase::insertXFile(const XFile& file, const std::string& fileHandle, DatabaseHandle& handle, int rootId,
                               unsigned int revisionAdded)
{
    const std::string leadingValues =
        SqlText("%d, '%q', %d, %lld", rootId, fileHandle.c_str(), 1, static_cast<long long>(revisionAdded));
    if (!handle.Execute(
            XFileInsertStatement("RootId, FileHandle, Verified, RevisionAdded", leadingValues, file).c_str())) {
        TPN_LOG(TPN_ERROR, "insertXFile(): SQL error");
        return false;
    }
    return true;
}

void FileDatabase::readXFileRow(DatabaseHandle& handle, XFile& file)
{
    ReadXFileRow(handle, "Id", file);
}

// Revision is the primary key, so inserting a revision a second time fails and returns false. Date
// is the current time in seconds.
bool FileDatabase::insertRevisionRow(DatabaseHandle& handle, unsigned int revision, int additions, int deletions,
                                     int playlistAdditions, int playlistDeletions, int itemAdditions,
                                     int itemDeletions)
{
    return handle.Execute(SqlText("insert into REVISIONS( Revision, Additions, Deletions, PlaylistAdditions, "
                                  "PlaylistDeletions, PlaylistItemAdditions, PlaylistItemDeletions, Date ) values( "
                                  "%lld, %d, %d, %d, %d, %d, %d, %lld)",
                                  static_cast<long long>(revision), additions, deletions, playlistAdditions,
                                  playlistDeletions, itemAdditions, itemDeletions,
                                  static_cast<long long>(time(nullptr)))
                              .c_str());
}

// Retires the live playlist items that point at files retired in this revision. Returns -1 when
// the update fails. Otherwise it returns the count of every item whose RevisionDeleted equals
// revision, including items retired in this revision by other means.
int FileDatabase::retirePlaylistItemsOfRetiredFiles(DatabaseHandle& handle, unsigned int revision)
{
    const long long p = revision;
    if (!handle.Execute(SqlText("update LISTITEMS set RevisionDeleted = %lld where RevisionDeleted is null and  "
                                "XFileId in (select Id from XFILES where RevisionDeleted = %lld)",
                                p, p)
                            .c_str()))
        return -1;
    return static_cast<int>(
        handle.QueryInt64(SqlText("select count(*) from LISTITEMS where RevisionDeleted = %lld", p).c_str()));
}
