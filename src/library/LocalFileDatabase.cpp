/*
 * Builds the local library database for the configured sharing types. The constructor reads those
 * types, sets the intervals and picks the player importer. InitializeTables records the types in
 * CONFIGS, and MustResetDatabase compares them on a later open and also checks for removed roots
 * and the revision history. GetFilePathById turns an XFILES row into a file path, using the row's
 * own handle for player libraries and root directory plus handle otherwise.
 */
#include "library/LocalFileDatabase.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "library/ITunesImporter.h"
#include "library/RevisionHistory.h"
#include "library/SqlText.h"
#include "library/WinampImporter.h"

namespace {

// "Files Sharing" values whose FileHandle is the file's absolute path.
bool sharesPlayerLibrary(int fileSharingType)
{
    // 1 is the iTunes library, so these rows store absolute paths under root 0 rather than paths
    // relative to a ROOTS entry.
    return fileSharingType == 1 || fileSharingType == ConfigManager::WinampLibrary;
}

} // namespace

LocalFileDatabase::LocalFileDatabase(const TpnFilePath& databaseFolder, const Peer& serverPeer, Processor* owner,
                                     unsigned int scanInterval, unsigned int importInterval,
                                     unsigned int maxAdditionsPerDelta)
    : FileDatabase(owner, serverPeer, databaseFolder, maxAdditionsPerDelta),
      _scanInterval(scanInterval),
      _rootCheckInterval(std::min(scanInterval, 5u)),
      _importInterval(importInterval),
      _changeMonitor(std::make_unique<FileSystemChangeMonitor>())
{
    UserPreferences& preferences = TheConfig->Preferences();
    (void)preferences.GetIntValue(u"Files Sharing", _fileSharingType);
    (void)preferences.GetIntValue(u"Playlists Sharing", _playlistSharingType);
    TPN_LOG(TPN_INFO,
            "Local File Database initialized with scanInterval=%d and rootCheckInterval=%d and importInterval=%d and "
            "maxAdditionsPerDelta=%d",
            static_cast<int>(_scanInterval), static_cast<int>(_rootCheckInterval), static_cast<int>(_importInterval),
            static_cast<int>(maxAdditionsPerDelta));
    TPN_LOG(TPN_INFO, "File Sharing: %d  and Playlist Sharing: %d", _fileSharingType, _playlistSharingType);
    // Any nonzero playlist type imports playlists. With files 1 and playlists 0, the iTunes
    // importer is built but skips playlists.
    const bool importPlaylists = _playlistSharingType != 0;
    // iTunes wins when either type is 1. When both types are 0, no importer is made and _importer
    // stays null.
    if (_fileSharingType == 1 || _playlistSharingType == 1) {
        TPN_ASSERT(_playlistSharingType != ConfigManager::Winamp);
        TPN_ASSERT(_fileSharingType != ConfigManager::WinampLibrary);
        _importer = std::make_unique<ITunesImporter>(importPlaylists, this, TheConfig->ITunesLibraryFile());
    } else if (_fileSharingType == ConfigManager::WinampLibrary || _playlistSharingType == ConfigManager::Winamp) {
        _importer = std::make_unique<WinampImporter>(importPlaylists, this, TheConfig->WinampPluginFolder());
    }
}

void LocalFileDatabase::SetScanServices(const ScanServices& services)
{
    _scanServices = services;
    // The clock is dereferenced, so services must carry one whenever an importer exists.
    if (_importer)
        _importer->SetPacerClock(*services.clock);
}

LocalFileDatabase::~LocalFileDatabase() = default;

bool LocalFileDatabase::Initialize()
{
    // A second call returns true without running the base initialization again.
    if (IsInitialized())
        return true;
    return FileDatabase::Initialize();
}

bool LocalFileDatabase::InitializeTables(DatabaseHandle& handle)
{
    if (!FileDatabase::InitializeTables(handle))
        return false;
    // The types stored here are what MustResetDatabase compares on a later open.
    if (!handle.Execute(SqlText("INSERT into CONFIGS (FileSharingType, PlaylistSharingType) values(%d,%d)",
                                _fileSharingType, _playlistSharingType)
                            .c_str())) {
        TPN_LOG(TPN_ERROR, "SQL error");
        return false;
    }
    return true;
}

bool LocalFileDatabase::GetFilePathById(unsigned int fileId, TpnFilePath& path, int* fileType, int* channels,
                                        int* sampleRate)
{
    path.Clear();
    // The lock is held across both queries, so the XFILES row and its root are read together.
    ScopedMutexLock lock(_mutex);
    if (!_isInitialized) {
        TPN_ASSERT(false);
        return false;
    }
    DatabaseHandle handle(GetDatabase());
    bool found = false;
    bool isFolder = false;
    int rootId = 0;
    std::string fileHandle;
    // The id is not filtered by retirement, so retired rows resolve too.
    if (handle.Query(SqlText("select * from XFILES where Id == %lld", static_cast<long long>(fileId)).c_str())) {
        if (handle.FetchRow()) {
            found = true;
            isFolder = handle.GetColumnInt("IsFolder") != 0;
            fileHandle = handle.GetColumnText("FileHandle");
            rootId = handle.GetColumnInt("RootId");
            if (fileType)
                *fileType = handle.GetColumnInt("FileType");
            if (channels)
                *channels = static_cast<unsigned short>(handle.GetColumnInt("MusicChannels"));
            if (sampleRate)
                *sampleRate = handle.GetColumnInt("MusicSampleRate");
        }
        handle.CloseQuery();
    }
    if (!found || fileHandle.empty() || isFolder) {
        TPN_LOG(TPN_INFO,
                "LocalFileDatabase::GetFilePathById(): failed to retrieve XFILE for fileId=%d (rootId=%d and "
                "isFolder=%d)",
                static_cast<int>(fileId), rootId, isFolder ? 1 : 0);
        return false;
    }
    if (sharesPlayerLibrary(_fileSharingType)) {
        TPN_ASSERT(0 == rootId);
        path = TpnFilePath::FromNative(fileHandle);
        return true;
    }
    // Folder-scan rows need a root; a rootId of 0 here resolves to no path.
    if (rootId == 0)
        return false;
    std::string directory;
    bool hasRoot = false;
    if (handle.Query(SqlText("select * from ROOTS where Id == %d", rootId).c_str())) {
        if (handle.FetchRow()) {
            hasRoot = true;
            directory = handle.GetColumnText("Directory");
        }
        handle.CloseQuery();
    }
    if (!hasRoot || directory.empty()) {
        TPN_LOG(TPN_INFO,
                "LocalFileDatabase::GetFilePathById(): failed to retrieve root directory for rootId=%d (fileId=%d)",
                rootId, static_cast<int>(fileId));
        return false;
    }
    // The path is the root's directory with the row's relative handle appended as a component.
    path = TpnFilePath::FromNative(directory);
    path.AppendComponent(TpnFilePath::FromNative(fileHandle));
    return true;
}

bool LocalFileDatabase::MustResetDatabase(DatabaseHandle& handle)
{
    int storedFileSharing = 0;
    int storedPlaylistSharing = 0;
    // With no CONFIGS row, both stored types stay 0, so any nonzero configured type forces a
    // reset.
    if (handle.Query("select * from CONFIGS")) {
        if (handle.FetchRow()) {
            storedFileSharing = handle.GetColumnInt("FileSharingType");
            storedPlaylistSharing = handle.GetColumnInt("PlaylistSharingType");
        }
        handle.CloseQuery();
    }
    if (storedFileSharing != _fileSharingType || storedPlaylistSharing != _playlistSharingType)
        return true;

    std::vector<TpnFilePath> unchanged;
    std::vector<TpnFilePath> added;
    std::vector<TpnFilePath> removed;
    (void)compareRootDirectories(handle, unchanged, added, removed);
    if (!removed.empty()) {
        TPN_LOG(TPN_INFO, "LocalFileDatabase: some root dirs removed: resetting peer-server database");
        return true;
    }

    RevisionHistory history;
    if (handle.Query("select * from REVISIONS order by Revision")) {
        // Rows are fed in revision order, which the history receives as it is built.
        while (handle.FetchRow())
            history.Add(handle.GetColumnInt64("Additions"), handle.GetColumnInt64("Deletions"),
                        handle.GetColumnInt64("PlaylistItemAdditions"), handle.GetColumnInt64("PlaylistItemDeletions"),
                        handle.GetColumnInt64("Date"));
        handle.CloseQuery();
    }
    // The decision rests on the additions per delta, the playlist item limit and the current time
    // in seconds.
    return history.MustReset(MaxAdditionsPerDelta(), PlaylistItemLimit(), static_cast<int64_t>(time(nullptr)));
}
