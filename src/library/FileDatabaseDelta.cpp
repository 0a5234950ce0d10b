// The delta: what a buddy receives for the changes since a revision it holds.

#include "foundation/TpnLog.h"
#include "library/FileDatabase.h"
#include "library/SqlText.h"

namespace {

// Rows selected between two revisions: added (fromRevision < RevisionAdded
// <= toRevision, still live) or deleted (fromRevision < RevisionDeleted <=
// toRevision, and existing at fromRevision). A row born and retired inside
// the window is in neither list.
std::string addedRows(const char* table, unsigned int from, unsigned int to)
{
    // Both bounds are cast to long long for the %lld conversions. "RevisionDeleted is null" means
    // live now, not live at toRevision.
    return SqlText("select * from %s where RevisionAdded > %lld and RevisionAdded <= %lld and RevisionDeleted is null",
                   table, static_cast<long long>(from), static_cast<long long>(to));
}

// Only ids are read: a buddy needs no more than the id to drop a row it already holds.
std::string deletedIds(const char* table, unsigned int from, unsigned int to)
{
    return SqlText("select Id from %s where RevisionDeleted is not null and RevisionDeleted > %lld and "
                   "RevisionDeleted <= %lld  and RevisionAdded <= %lld",
                   table, static_cast<long long>(from), static_cast<long long>(to), static_cast<long long>(from));
}

// Runs query and appends read(handle) of each row to *list, which is made
// only when a row comes: an empty list stays absent from the message.
template <class T, class Reader>
void collectRows(DatabaseHandle& handle, const std::string& query, std::vector<T>*& list, Reader read)
{
    // On a failed query the list is left as it was, and nothing is reported to the caller.
    if (!handle.Query(query.c_str()))
        return;
    while (handle.FetchRow()) {
        // The vector is allocated at the first row, so a query with no rows leaves the pointer
        // null.
        if (list == nullptr)
            list = new std::vector<T>();
        list->push_back(read(handle));
    }
    handle.CloseQuery();
}

unsigned int readId(DatabaseHandle& handle)
{
    // Id is read as a 64-bit integer and narrowed to the unsigned ids used in the message.
    return static_cast<unsigned int>(handle.GetColumnInt64("Id"));
}

template <class T>
int countOf(const std::vector<T>* list)
{
    // An absent list counts as 0, so the logs below can pass any of the delta's list pointers.
    return list ? static_cast<int>(list->size()) : 0;
}

} // namespace

// Walks the REVISIONS rows after fromRevision in order, summing file and playlist-item additions,
// and stops before the first revision that would push either sum past its limit. Example with a
// limit of 100 and fromRevision 4: revision 5 adds 60 (sum 60) and revision 6 adds 50 (sum 110),
// so the result is 5. If revision 5 alone added 150, toRevision is still 0 when the limit is
// crossed, so 5 is returned whole.
unsigned int FileDatabase::getDeltaEndRevision(DatabaseHandle& handle, unsigned int fromRevision)
{
    TPN_ASSERT(_isInitialized);
    TPN_ASSERT(fromRevision <= _revision);
    const unsigned int r = _revision;
    // With at most one revision to send (fromRevision equal to _revision, or one below it), no
    // sizing is needed. When they are equal the window is empty.
    if (r - fromRevision <= 1)
        return r;
    unsigned int toRevision = 0;
    unsigned int additions = 0;
    unsigned int itemAdditions = 0;
    if (handle.Query(SqlText("select * from REVISIONS where Revision >= %lld and Revision <= %lld order by Revision",
                             static_cast<long long>(fromRevision) + 1, static_cast<long long>(r))
                         .c_str())) {
        while (handle.FetchRow()) {
            additions += static_cast<unsigned int>(handle.GetColumnInt64("Additions"));
            itemAdditions += static_cast<unsigned int>(handle.GetColumnInt64("PlaylistItemAdditions"));
            const unsigned int revision = static_cast<unsigned int>(handle.GetColumnInt64("Revision"));
            // A single revision always goes whole, whatever its size.
            if (additions > _maxAdditionsPerDelta || itemAdditions > _playlistItemLimit) {
                if (toRevision == 0)
                    toRevision = revision;
                break;
            }
            toRevision = revision;
        }
        handle.CloseQuery();
    }
    // These hold as long as every number up to _revision has its REVISIONS row, which the closing
    // code keeps.
    TPN_ASSERT(toRevision != 0);
    TPN_ASSERT(toRevision > fromRevision);
    TPN_ASSERT(toRevision <= _revision);
    return toRevision;
}

void FileDatabase::ReadDeltaFromDatabase(unsigned int fromRevision, XFileSetDelta& delta)
{
    // readDelta reads _revision, so it must run under the mutex. ProvideDelta takes the lock
    // itself and calls readDelta directly.
    ScopedMutexLock lock(_mutex);
    readDelta(fromRevision, delta);
}

void FileDatabase::readDelta(unsigned int fromRevision, XFileSetDelta& delta)
{
    TPN_ASSERT(_isInitialized);
    TPN_ASSERT(fromRevision <= _revision);
    DatabaseHandle handle(GetDatabase());
    // The delta is reset first, so lists from an earlier use cannot stay in it.
    delta = XFileSetDelta();
    delta.server = _serverPeer;
    delta.databaseSignature = SqliteDatabase::GetDatabaseSignature();
    delta.fromRevision = fromRevision;
    delta.toRevision = getDeltaEndRevision(handle, fromRevision);
    // hasMoreDelta tells the buddy to ask again from toRevision when the window was cut short of
    // the current revision.
    delta.hasMoreDelta = delta.toRevision < _revision;
    // All six queries use the same window, so files, playlists and items in one delta describe the
    // same revisions.
    const unsigned int to = delta.toRevision;

    // Each query runs on the same pooled connection one after another. collectRows closes each one
    // before the next starts.
    collectRows(handle, addedRows("XFILES", fromRevision, to), delta.addedFiles, [this](DatabaseHandle& row) {
        XFile file;
        readXFileRow(row, file);
        return file;
    });
    collectRows(handle, deletedIds("XFILES", fromRevision, to), delta.deletedFileIds, readId);
    collectRows(handle, addedRows("LISTS", fromRevision, to), delta.addedPlaylists, [](DatabaseHandle& row) {
        XPlaylist playlist;
        playlist.id = readId(row);
        playlist.name = row.GetColumnText("Name");
        return playlist;
    });
    collectRows(handle, deletedIds("LISTS", fromRevision, to), delta.deletedPlaylistIds, readId);
    collectRows(handle, addedRows("LISTITEMS", fromRevision, to), delta.addedPlaylistItems, [](DatabaseHandle& row) {
        XPlaylistItem item;
        item.id = readId(row);
        item.playlistId = static_cast<unsigned int>(row.GetColumnInt64("ListId"));
        item.fileId = static_cast<unsigned int>(row.GetColumnInt64("XFileId"));
        return item;
    });
    collectRows(handle, deletedIds("LISTITEMS", fromRevision, to), delta.deletedPlaylistItemIds, readId);

    // Logged only when a playlist list exists, which collectRows makes only when a row was found.
    if (delta.addedPlaylists || delta.deletedPlaylistIds || delta.addedPlaylistItems || delta.deletedPlaylistItemIds)
        TPN_LOG(TPN_INFO,
                "FileDatabase::ReadDeltaFromDatabase(): %d added playlist - %d deleted playlist - %d added plitem - "
                "%d deleted plitem",
                countOf(delta.addedPlaylists), countOf(delta.deletedPlaylistIds), countOf(delta.addedPlaylistItems),
                countOf(delta.deletedPlaylistItemIds));
}

bool FileDatabase::ProvideDelta(const unsigned char* sessionKey, XmlBuffer& buffer, unsigned int fromRevision)
{
    XFileSetDelta delta;
    {
        ScopedMutexLock lock(_mutex);
        // Before initialization the buffer is left untouched and the caller gets false.
        if (!_isInitialized)
            return false;
        // A buddy holding a revision this peer never reached gets the delta from 0, which starts
        // its copy over.
        if (fromRevision > _revision) {
            TPN_LOG(TPN_WARNING, "Unexpected delta from revision %d requested (current revision is %d)",
                    static_cast<int>(fromRevision), static_cast<int>(_revision));
            fromRevision = 0;
        }
        readDelta(fromRevision, delta);
    }
    TPN_ASSERT(delta.fromRevision <= delta.toRevision);
    // An empty window (the buddy is up to date) is not logged.
    if (delta.fromRevision != delta.toRevision)
        TPN_LOG(TPN_INFO, "Providing DELTA from %d to %d with %d additions and %d deletions",
                static_cast<int>(delta.fromRevision), static_cast<int>(delta.toRevision), countOf(delta.addedFiles),
                countOf(delta.deletedFileIds));
    // Converted outside the lock: the serving threads and the scan need not
    // wait for the XML and the cipher.
    if (sessionKey != nullptr)
        return TpnXml::SerializeAndEncryptToBuffer(delta, sessionKey, buffer);
    return TpnXml::SerializeToBuffer(buffer, delta);
}
