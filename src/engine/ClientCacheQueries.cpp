// The read side of the client cache: the songs, containers and revision
// windows the DAAP servers publish, and the file and folder look-ups of the
// local application API. Nothing here writes to the file.
//
// Revision-range queries are served by the index on (PeerId, RevisionAdded,
// RevisionDeleted), playlist queries by the indexes on LISTITEMS. Song ids
// come in local row order (rows of later deltas have later revisions and
// later row ids), so consecutive pages never repeat or skip a song.

#include "engine/ClientCache.h"

#include "foundation/TpnLog.h"
#include "library/DisplayPath.h"
#include "library/SqlText.h"
#include "library/XFileRow.h"

namespace {

// Widening before formatting with %lld keeps revisions above INT_MAX positive, and makes from + 1
// exact: 4294967295 + 1 gives 4294967296 instead of wrapping to 0.
long long wide(unsigned int value)
{
    return static_cast<long long>(value);
}

// The song filters, built once per process.
const std::string& songsWithoutProtectedFiles()
{
    // Built on first use; since C++11 a function-local static is initialized exactly once, even
    // across threads. Rows without a MusicName and rows whose TranscodingType is
    // XFILE_NO_TRANSCODING_HIDE are excluded. The trailing space lets callers append further text.
    static const std::string filter =
        SqlText("XFILES.FileType in (%d,%d,%d,%d) and XFILES.MusicName is not null  and XFILES.TranscodingType <> %d ",
                FILETYPE_M4A, FILETYPE_MP3, FILETYPE_WMA, FILETYPE_ALAC, XFILE_NO_TRANSCODING_HIDE);
    return filter;
}

const std::string& songsWithProtectedFiles()
{
    // Same filter, with FILETYPE_M4P and FILETYPE_M4V added to the allowed types.
    static const std::string filter = SqlText(
        "XFILES.FileType in (%d,%d,%d,%d,%d,%d) and XFILES.MusicName is not null  and XFILES.TranscodingType <> %d ",
        FILETYPE_M4P, FILETYPE_M4V, FILETYPE_M4A, FILETYPE_MP3, FILETYPE_WMA, FILETYPE_ALAC,
        XFILE_NO_TRANSCODING_HIDE);
    return filter;
}

// Opens the where clause for one buddy; every condition the callers append starts with " and" or "
// order", so it joins directly.
std::string peerFilter(int peerId, const std::string& filter)
{
    return SqlText(" where PeerId == %d and %s ", peerId, filter.c_str());
}

// A row counts as present if it was added by revision and has no RevisionDeleted at all, so a row
// retired later than revision is left out as well.
std::string presentAt(unsigned int revision)
{
    return SqlText(" and RevisionAdded <= %lld and RevisionDeleted is null ", wide(revision));
}

// Selects the half-open window (from, to]. From 7 to 8 becomes RevisionAdded == 8, and from 7 to
// 10 takes 8, 9 and 10. Rows both added and retired inside the window are excluded by the null
// test.
std::string addedBetween(unsigned int from, unsigned int to)
{
    if (static_cast<long long>(to) == wide(from) + 1)
        return SqlText(" and RevisionAdded == %lld and RevisionDeleted is null ", wide(to));
    return SqlText(" and RevisionAdded > %lld  and RevisionAdded <= %lld and RevisionDeleted is null ", wide(from),
                   wide(to));
}

// No page means no clause, so the whole result is returned.
std::string pageClause(const XPageRequest* page)
{
    return page ? SqlText(" LIMIT %d OFFSET %d", page->_limit, page->_offset) : std::string();
}

// The buddy's own id of a file, which the DAAP clients see.
constexpr const char* kXFileIdColumn = "RemoteId";

// Rows of the same delta come in row order; so do rows of later deltas,
// which were inserted later. The index on (PeerId, RevisionAdded,
// RevisionDeleted) gives the revisions' order; SQLite sorts only the rows
// of each revision by Id, not the buddy's whole library.
constexpr const char* kSongOrder = " order by RevisionAdded, Id";

// The column of every row of sql; none when the statement fails.
std::vector<unsigned int> readIds(DatabaseHandle& handle, const std::string& sql, const char* column)
{
    // A failed statement and an empty result both give an empty vector; 64-bit column values are
    // truncated to unsigned.
    std::vector<unsigned int> ids;
    if (!handle.Query(sql.c_str()))
        return ids;
    while (handle.FetchRow())
        ids.push_back(static_cast<unsigned int>(handle.GetColumnInt64(column)));
    handle.CloseQuery();
    return ids;
}

// Each item pairs the LISTITEMS row id with the buddy's id of the file it points to; the query
// must select both columns under these names.
std::vector<DaapContainerItem> readItems(DatabaseHandle& handle, const std::string& sql)
{
    std::vector<DaapContainerItem> items;
    if (!handle.Query(sql.c_str()))
        return items;
    while (handle.FetchRow())
        items.push_back({static_cast<unsigned int>(handle.GetColumnInt64("Id")),
                         static_cast<unsigned int>(handle.GetColumnInt64("XFileRemoteId"))});
    handle.CloseQuery();
    return items;
}

// One of a playlist's entry queries, logged as "<Kind> items query" with
// its text and "Got <n> <kind> items".
std::vector<DaapContainerItem> readLoggedItems(DatabaseHandle& handle, const std::string& sql, const char* kind,
                                               const char* lowerKind)
{
    TPN_LOG(TPN_DEBUG, "%s items query: %s", kind, sql.c_str());
    std::vector<DaapContainerItem> items = readItems(handle, sql);
    TPN_LOG(TPN_DEBUG, "Got %d %s items", static_cast<int>(items.size()), lowerKind);
    return items;
}

// The item id is the remote id plus DAAP_LIBRARY_ITEM_ID_OFFSET, and the file id is the remote id
// itself; this keeps the same order and count as remoteIds.
std::vector<DaapContainerItem> libraryItems(const std::vector<unsigned int>& remoteIds)
{
    std::vector<DaapContainerItem> items;
    items.reserve(remoteIds.size());
    for (unsigned int id : remoteIds)
        items.push_back({id + DAAP_LIBRARY_ITEM_ID_OFFSET, id});
    return items;
}

} // namespace

// Called with _databaseMutex held and the caller's handle; PEERS is queried only when
// includeProtected is set. The result refers to a static string, so it stays valid for as long as
// the process runs.
const std::string& ClientCache::songFilter(DatabaseHandle& handle, int peerId, bool includeProtected)
{
    // Protected files only play on the user's own account, through iTunes.
    if (includeProtected && isLocalAccountPeer(handle, peerId))
        return songsWithProtectedFiles();
    return songsWithoutProtectedFiles();
}

// RemoteId is used as the id column, so file.id becomes the buddy's id rather than the local row
// id.
void ClientCache::readXFileRow(DatabaseHandle& handle, XFile& file)
{
    ReadXFileRow(handle, kXFileIdColumn, file);
}

void ClientCache::readXFiles(DatabaseHandle& handle, const std::string& sql, std::vector<XFile>& results)
{
    // Appends a copy of each row to results without clearing it first.
    visitXFiles(handle, sql, [&results](const XFile& file) { results.push_back(file); });
}

void ClientCache::visitXFiles(DatabaseHandle& handle, const std::string& sql,
                              const std::function<void(const XFile&)>& visit)
{
    // A failed statement returns without calling visit, and the result set stays open while visit
    // runs. visit receives the same XFile each time, overwritten by the next row, so a visitor
    // that keeps a file must copy it.
    if (!handle.Query(sql.c_str()))
        return;
    // One XFile for every row: its strings keep their storage from row to row.
    XFile file;
    XFileRowReader reader(handle, kXFileIdColumn);
    while (handle.FetchRow()) {
        reader.Read(file);
        visit(file);
    }
    handle.CloseQuery();
}

// Only the first matching row is read; a failed statement or no match gives nullptr.
std::unique_ptr<XFile> ClientCache::readOneXFile(DatabaseHandle& handle, const std::string& sql)
{
    if (!handle.Query(sql.c_str()))
        return nullptr;
    std::unique_ptr<XFile> file;
    if (handle.FetchRow()) {
        file = std::make_unique<XFile>();
        readXFileRow(handle, *file);
    }
    handle.CloseQuery();
    return file;
}

// Locks and opens its own handle, so callers must not already hold _databaseMutex through this
// path; if canQuery fails the result is empty.
std::vector<unsigned int> ClientCache::queryIds(const std::string& sql)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return {};
    DatabaseHandle handle(_database.get());
    return readIds(handle, sql, "Id");
}

// 0 when the cache cannot be queried, otherwise whatever QueryInt returns.
int ClientCache::queryCount(const std::string& sql)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return 0;
    DatabaseHandle handle(_database.get());
    return handle.QueryInt(sql.c_str());
}

// The statement is select + peerFilter + condition. select must name RemoteId, because that is the
// column that is read back.
std::vector<unsigned int> ClientCache::querySongIds(int peerId, bool includeProtected, const char* select,
                                                    const std::string& condition)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return {};
    DatabaseHandle handle(_database.get());
    return readIds(handle, select + peerFilter(peerId, songFilter(handle, peerId, includeProtected)) + condition,
                   "RemoteId");
}

// Counts with the same filters as querySongIds, so counts match listings for the same condition.
int ClientCache::countSongs(int peerId, bool includeProtected, const std::string& condition)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return 0;
    DatabaseHandle handle(_database.get());
    return handle.QueryInt(
        ("select count(*) from XFILES " + peerFilter(peerId, songFilter(handle, peerId, includeProtected)) + condition)
            .c_str());
}

// ---- Songs ----

void ClientCache::GetDaapSongs(int peerId, unsigned int revision, std::vector<XFile>& songs, bool includeProtected)
{
    // songs is cleared first and then gets a copy of every visited row.
    songs.clear();
    VisitDaapSongs(peerId, revision, includeProtected, [&songs](const XFile& file) { songs.push_back(file); });
}

void ClientCache::VisitDaapSongs(int peerId, unsigned int revision, bool includeProtected,
                                 const std::function<void(const XFile&)>& visit)
{
    // Orders by RevisionAdded and then Id, the order that GetDaapSongIds pages in.
    visitSongs(peerId, includeProtected, presentAt(revision) + kSongOrder, visit);
}

void ClientCache::visitSongs(int peerId, bool includeProtected, const std::string& condition,
                             const std::function<void(const XFile&)>& visit)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return;
    DatabaseHandle handle(_database.get());
    visitXFiles(handle,
                "select * from XFILES " + peerFilter(peerId, songFilter(handle, peerId, includeProtected)) + condition,
                visit);
}

// Same condition as VisitDaapSongs without the order, so the count matches the listing.
int ClientCache::CountDaapSongs(int peerId, unsigned int revision, bool includeProtected)
{
    return countSongs(peerId, includeProtected, presentAt(revision));
}

// The check ignores revisions: only the current row for remoteId counts, within the song filter.
bool ClientCache::IsDaapSong(int peerId, unsigned int remoteId, bool includeProtected)
{
    return countSongs(peerId, includeProtected,
                      SqlText(" and RevisionDeleted is null and RemoteId == %lld ", wide(remoteId))) > 0;
}

// The page clause comes after the order, so LIMIT and OFFSET cut a fixed sequence.
std::vector<unsigned int> ClientCache::GetDaapSongIds(int peerId, unsigned int revision, bool includeProtected,
                                                      const XPageRequest* page)
{
    return querySongIds(peerId, includeProtected, "select RemoteId from XFILES ",
                        presentAt(revision) + kSongOrder + pageClause(page));
}

// Unordered and unpaged: every song added in (from, to].
std::vector<unsigned int> ClientCache::GetDaapAddedSongIds(int peerId, unsigned int fromRevision,
                                                           unsigned int toRevision, bool includeProtected)
{
    return querySongIds(peerId, includeProtected, "select RemoteId from XFILES ",
                        addedBetween(fromRevision, toRevision));
}

// songs is cleared first and then filled from the same window that GetDaapAddedSongIds uses.
void ClientCache::GetDaapAddedSongs(int peerId, unsigned int fromRevision, unsigned int toRevision,
                                    std::vector<XFile>& songs, bool includeProtected)
{
    songs.clear();
    visitSongs(peerId, includeProtected, addedBetween(fromRevision, toRevision),
               [&songs](const XFile& file) { songs.push_back(file); });
}

int ClientCache::CountDaapAddedSongs(int peerId, unsigned int fromRevision, unsigned int toRevision,
                                     bool includeProtected)
{
    return countSongs(peerId, includeProtected, addedBetween(fromRevision, toRevision));
}

// Reports songs present at fromRevision and retired in (from, to]. From 5 to 6 means
// RevisionDeleted == 6. Songs added after from and gone by to are not reported, since they were
// never in the from view.
std::vector<unsigned int> ClientCache::GetDaapDeletedSongIds(int peerId, unsigned int fromRevision,
                                                             unsigned int toRevision, bool includeProtected)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return {};
    DatabaseHandle handle(_database.get());
    const std::string& filter = songFilter(handle, peerId, includeProtected);
    std::string where;
    if (static_cast<long long>(toRevision) == wide(fromRevision) + 1)
        where = SqlText(" where PeerId == %d and RevisionAdded <= %lld and RevisionDeleted == %lld and %s ", peerId,
                        wide(fromRevision), wide(toRevision), filter.c_str());
    else
        where = SqlText(" where PeerId == %d and RevisionAdded <= %lld  and (RevisionDeleted > %lld and "
                        "RevisionDeleted <= %lld) and %s ",
                        peerId, wide(fromRevision), wide(fromRevision), wide(toRevision), filter.c_str());
    return readIds(handle, "select RemoteId from XFILES " + where, "RemoteId");
}

// ---- Containers ----

namespace {

// select is inserted into the text as given; lists are present if added by revision and never
// retired.
std::string presentLists(const char* select, int peerId, unsigned int revision)
{
    return SqlText("select %s from LISTS where PeerId == %d and RevisionAdded <= %lld  and RevisionDeleted is NULL",
                   select, peerId, wide(revision));
}

} // namespace

// The library container always comes first. Each playlist id is its LISTS row Id plus 1, so row 4
// becomes 5; getDaapRealContainerById undoes this.
std::vector<unsigned int> ClientCache::GetDaapContainerIds(int peerId, unsigned int revision)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return {};
    DatabaseHandle handle(_database.get());
    std::vector<unsigned int> ids{DAAP_LIBRARY_CONTAINER_ID};
    for (unsigned int id : readIds(handle, presentLists("Id", peerId, revision), "Id"))
        ids.push_back(id + 1);
    return ids;
}

// "All Songs" is listed even when the playlist query fails; the other ids get the same +1 as
// GetDaapContainerIds.
std::vector<DaapContainerName> ClientCache::GetDaapContainers(int peerId, unsigned int revision)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return {};
    DatabaseHandle handle(_database.get());
    std::vector<DaapContainerName> containers{{DAAP_LIBRARY_CONTAINER_ID, "All Songs"}};
    if (handle.Query(presentLists("Name, Id", peerId, revision).c_str())) {
        while (handle.FetchRow())
            containers.push_back(
                {static_cast<unsigned int>(handle.GetColumnInt64("Id")) + 1, handle.GetColumnText("Name")});
        handle.CloseQuery();
    }
    return containers;
}

// A negative QueryInt result is passed through unchanged; otherwise 1 is added for the library
// container, so 3 playlists give 4.
int ClientCache::CountDaapContainers(int peerId, unsigned int revision)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return 0;
    DatabaseHandle handle(_database.get());
    const int playlists = handle.QueryInt(presentLists("count(*)", peerId, revision).c_str());
    return playlists < 0 ? playlists : playlists + 1;
}

// Lists present at from and retired in (from, to], returned with the same +1 as the other
// container ids.
std::vector<unsigned int> ClientCache::GetDaapDeletedContainerIds(int peerId, unsigned int fromRevision,
                                                                  unsigned int toRevision)
{
    std::vector<unsigned int> ids =
        queryIds(SqlText("select Id from LISTS where PeerId == %d and RevisionAdded <= %lld  and (RevisionDeleted > "
                         "%lld and RevisionDeleted <= %lld) ",
                         peerId, wide(fromRevision), wide(fromRevision), wide(toRevision)));
    for (unsigned int& id : ids)
        id += 1;
    return ids;
}

// The library container is built from three calls that each take the lock themselves, so a delta
// written in between can make them disagree. page limits only currentItems; the added and removed
// items are never paged.
std::unique_ptr<DaapContainer> ClientCache::getDaapContainerById(int peerId, unsigned int fromRevision,
                                                                 unsigned int toRevision, unsigned int containerId,
                                                                 bool includeProtected, const XPageRequest* page)
{
    if (containerId != DAAP_LIBRARY_CONTAINER_ID)
        return getDaapRealContainerById(peerId, fromRevision, toRevision, containerId, includeProtected, page);
    auto container = std::make_unique<DaapContainer>();
    container->containerId = DAAP_LIBRARY_CONTAINER_ID;
    container->containerName = "All Songs";
    container->currentItems = libraryItems(GetDaapSongIds(peerId, toRevision, includeProtected, page));
    container->addedItems = libraryItems(GetDaapAddedSongIds(peerId, fromRevision, toRevision, includeProtected));
    container->removedItems = libraryItems(GetDaapDeletedSongIds(peerId, fromRevision, toRevision, includeProtected));
    return container;
}

// The playlist must be present at toRevision; its entries are then found by the buddy's list id,
// not by the local row.
std::unique_ptr<DaapContainer> ClientCache::getDaapRealContainerById(int peerId, unsigned int fromRevision,
                                                                     unsigned int toRevision,
                                                                     unsigned int containerId, bool includeProtected,
                                                                     const XPageRequest* page)
{
    ScopedMutexLock lock(_databaseMutex);
    if (!canQuery())
        return nullptr;
    TPN_ASSERT(containerId != DAAP_LIBRARY_CONTAINER_ID);
    DatabaseHandle handle(_database.get());
    // Reverses the +1 of the container ids: container 5 reads LISTS row 4.
    const long long listRowId = wide(containerId) - 1;
    if (!handle.Query(SqlText("select Name, ListRemoteId from LISTS where PeerId == %d and Id = %lld and "
                              "RevisionAdded <= %lld  and RevisionDeleted is NULL",
                              peerId, listRowId, wide(toRevision))
                          .c_str()))
        return nullptr;
    std::unique_ptr<DaapContainer> container;
    long long listRemoteId = 0;
    if (handle.FetchRow()) {
        container = std::make_unique<DaapContainer>();
        container->containerId = containerId;
        container->containerName = handle.GetColumnText("Name");
        listRemoteId = handle.GetColumnInt64("ListRemoteId");
    }
    handle.CloseQuery();
    // An unknown container, or one not present at toRevision, gives nullptr.
    if (!container) {
        TPN_LOG(TPN_INFO, "ClientCache::getDaapRealContainerById(): failed to find list with db id =%lld", listRowId);
        return nullptr;
    }
    const std::string& filter = songFilter(handle, peerId, includeProtected);
    // The join only applies the song filter to each entry's file.
    const std::string entries = SqlText(
        "select LISTITEMS.Id, LISTITEMS.XFileRemoteId from LISTITEMS, XFILES where LISTITEMS.PeerId = XFILES.PeerId "
        "and LISTITEMS.XFileRemoteId = XFILES.RemoteId and LISTITEMS.PeerId = %d and LISTITEMS.ListRemoteId = %lld "
        "and ",
        peerId, listRemoteId);

    // Entries present at toRevision, ordered by the entry's remote id and then paged.
    const std::string current = entries +
                                SqlText(" LISTITEMS.RevisionAdded <= %lld and LISTITEMS.RevisionDeleted is NULL and %s "
                                        "order by LISTITEMS.RemoteId%s",
                                        wide(toRevision), filter.c_str(), pageClause(page).c_str());
    container->currentItems = readLoggedItems(handle, current, "Current", "current");

    // Entries added in (from, to] and still present; this query has no paging.
    const std::string added =
        entries + SqlText(" LISTITEMS.RevisionAdded > %lld and LISTITEMS.RevisionAdded <= %lld and "
                          "LISTITEMS.RevisionDeleted is NULL and %s order by LISTITEMS.RemoteId",
                          wide(fromRevision), wide(toRevision), filter.c_str());
    container->addedItems = readLoggedItems(handle, added, "Added", "added");

    // Entries present at from and retired in (from, to]; this query has no order and no paging.
    const std::string removed =
        entries + SqlText(" LISTITEMS.RevisionAdded <= %lld and (LISTITEMS.RevisionDeleted > %lld and "
                          "LISTITEMS.RevisionDeleted <= %lld) and %s",
                          wide(fromRevision), wide(fromRevision), wide(toRevision), filter.c_str());
    container->removedItems = readLoggedItems(handle, removed, "Removed", "removed");
    return container;
}

// ---- Files and folders ----

std::unique_ptr<XFile> ClientCache::GetXFileById(int peerId, unsigned int remoteId, unsigned int revision)
{
    // Revision 0 asks for the current row. Otherwise the row must be live at revision: a file
    // added at 3 and retired at 7 is found for 3 to 6, but not for 7 or for 0.
    if (!checkInitialized("GetXFileById invoked before initialization of ClientCache"))
        return nullptr;
    const std::string sql =
        revision == 0
            ? SqlText("select * from XFILES where PeerId == %d and RemoteId == %lld and RevisionDeleted is null", peerId,
                      wide(remoteId))
            : SqlText("select * from XFILES where PeerId == %d and RemoteId == %lld and RevisionAdded <= %lld and "
                      "(RevisionDeleted is null or RevisionDeleted > %lld)",
                      peerId, wide(remoteId), wide(revision), wide(revision));
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    return readOneXFile(handle, sql);
}

namespace {

// %q doubles any quote in the path and name, so they are safe inside the literals.
std::string currentRowAt(int peerId, const std::string& displayPath, const std::string& displayName)
{
    return SqlText("select * from XFILES where PeerId = %d and DisplayPath = '%q' and DisplayName = '%q' and "
                   "RevisionDeleted is null",
                   peerId, displayPath.c_str(), displayName.c_str());
}

} // namespace

// Matches the joined path and the name exactly, current rows only; an empty name trips the
// assertion but is still queried.
std::unique_ptr<XFile> ClientCache::GetXFileByDisplayName(int peerId, const std::string& displayName,
                                                          const std::vector<std::string>& displayPath)
{
    if (!checkInitialized("GetXFileByDisplayName invoked before initialization of ClientCache"))
        return nullptr;
    TPN_ASSERT(displayName.size() > 0);
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    return readOneXFile(handle, currentRowAt(peerId, JoinDisplayPath(displayPath), displayName));
}

// The last component is the name and the rest is its folder path: {"a","b","c"} looks up name "c"
// under the path joined from {"a","b"}.
std::unique_ptr<XFile> ClientCache::GetXFileByDisplayPath(int peerId, const std::vector<std::string>& components)
{
    const std::vector<std::string>& displayPathAndName = components;
    TPN_ASSERT(displayPathAndName.size() > 0);
    if (components.empty())
        return nullptr;
    return GetXFileByDisplayName(peerId, components.back(),
                                 std::vector<std::string>(components.begin(), components.end() - 1));
}

// For {"Music","Rock"}, a current folder row named "Rock" under the joined {"Music"} must exist;
// then the rows whose path is the joined {"Music","Rock"} are listed. If the parent path joins to
// empty, no folder row is checked. An empty folder still returns true.
bool ClientCache::GetXFilesInFolder(int peerId, const std::vector<std::string>& components,
                                    std::vector<XFile>& results)
{
    TPN_ASSERT(results.size() == 0);
    results.clear();
    if (!checkInitialized("GetXFilesInFolder invoked before initialization of ClientCache"))
        return false;
    ScopedMutexLock lock(_databaseMutex);
    DatabaseHandle handle(_database.get());
    const std::string folderPath =
        components.empty() ? std::string()
                           : JoinDisplayPath(std::vector<std::string>(components.begin(), components.end() - 1));
    if (!folderPath.empty()) {
        // A folder below the top must be a current folder row.
        std::unique_ptr<XFile> folder = readOneXFile(handle, currentRowAt(peerId, folderPath, components.back()));
        if (!folder || !folder->isFolder)
            return false;
    }
    readXFiles(handle,
               SqlText("select * from XFILES where PeerId = %d and DisplayPath = '%q' and RevisionDeleted is null",
                       peerId, JoinDisplayPath(components).c_str()),
               results);
    return true;
}

// from and to are both revision, so the added and removed windows are empty and only currentItems
// matter; protected files are always excluded. Each file is read with its own lock. A missing file
// is logged and skipped, and results is appended to, not cleared.
bool ClientCache::GetXFilesOfContainer(int peerId, std::vector<XFile>& results, unsigned int containerId,
                                       unsigned int revision, const XPageRequest* page)
{
    std::unique_ptr<DaapContainer> container =
        getDaapContainerById(peerId, revision, revision, containerId, false, page);
    if (!container)
        return false;
    for (const DaapContainerItem& item : container->currentItems) {
        std::unique_ptr<XFile> file = GetXFileById(peerId, item.remoteId, revision);
        if (!file) {
            TPN_LOG(TPN_ERROR, "Failed to get xFile. PeerId: %u, XFileId: %u, Revision: %u",
                    static_cast<unsigned int>(peerId), item.remoteId, revision);
            continue;
        }
        results.push_back(std::move(*file));
    }
    return true;
}
