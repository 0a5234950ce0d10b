// The local library database as the file server keeps it: FileDatabase with
// the sharing settings it was built for, the rule that decides at start-up
// whether to throw the file away and build it anew, the file paths behind
// the ids buddies ask for, and the passes that keep it current.
//
// A pass (Process, on the file server's thread) scans the shared folders
// when they are what is shared. With working change monitoring a scan runs
// only after a change below a root (or after a failed scan); without it,
// every scanInterval seconds. The roots are compared with the configured
// shared folders at most every rootCheckInterval seconds (min(scanInterval,
// 5)): a removed root is retired in a revision of its own, a new one forces
// a scan. Every scan walks every root completely; a change only lets the
// walk go faster.
//
// The sharing types are read from the preferences once, at construction:
// "Files Sharing" (0 the configured shared folders, 1 the iTunes library,
// 2 the Winamp library) and "Playlists Sharing" (0 none, 1 iTunes, 2 Winamp).
// CONFIGS keeps the types a file was built for; a change of either resets it.
//
// When a player's library or playlists are shared, a pass also imports them
// (at most every importInterval seconds, and only when the player's files
// changed since the last stored import, unless an import is forced: at
// start and after a new shared root). The player's tracks are one full
// update under root 0; its playlists replace LISTS and LISTITEMS by
// difference, entries cut into revisions of at most the playlist item limit.
#pragma once

#include <cstdint>
#include <memory>

#include "library/FileDatabase.h"
#include "library/FileSystemChangeMonitor.h"
#include "library/PlayerImporter.h"
#include "library/ScanServices.h"

class FileScanner;

class LocalFileDatabase : public FileDatabase {
public:
    // Intervals in seconds.
    LocalFileDatabase(const TpnFilePath& databaseFolder, const Peer& serverPeer, Processor* owner,
                      unsigned int scanInterval, unsigned int importInterval, unsigned int maxAdditionsPerDelta);
    // Stops the change monitor's thread.
    ~LocalFileDatabase() override;

    [[nodiscard]] bool Initialize() override;
    bool InitializeTables(DatabaseHandle& handle) override;
    // Asked when an existing file of the right schema version is opened.
    bool MustResetDatabase(DatabaseHandle& handle) override;

    // The file behind a file id, also of a retired row (a buddy may still
    // play what it listed). The optional outputs receive the row's file type,
    // channels and sample rate. False for unknown ids, folders and root rows.
    [[nodiscard]] bool GetFilePathById(unsigned int fileId, TpnFilePath& path, int* fileType = nullptr,
                                       int* channels = nullptr, int* sampleRate = nullptr);

    // One pass of the file server; nothing before Initialize.
    void Process();
    // The folder scan driver: scans every shared root when a scan is due.
    void Scan();

    int FileSharingType() const { return _fileSharingType; }
    int PlaylistSharingType() const { return _playlistSharingType; }
    unsigned int ScanInterval() const { return _scanInterval; }
    unsigned int RootCheckInterval() const { return _rootCheckInterval; }
    // What the scans read and wait on; the system's unless replaced (before
    // the first pass).
    void SetScanServices(const ScanServices& services);

    // The player's library and playlists into the database; true when both
    // were stored (or the player reports no change).
    [[nodiscard]] bool importFilesAndOrPlaylists(bool doImportFiles, bool doImportPlaylists);
    // The player's tracks as one full update of root 0.
    [[nodiscard]] bool importFileList(const TrackLocations& tracks);
    // Resolves each entry to its XFILES row (entries without one are
    // dropped, and so are playlists left empty) and stores the playlists.
    [[nodiscard]] bool importPlaylists(PlaylistTracks& playlists, const TrackLocations& tracks, bool filesFromPlayer);
    // The playlists, whose entries are XFILES ids, into LISTS and LISTITEMS.
    [[nodiscard]] bool scanPlaylist(const PlaylistTracks& playlists);
    [[nodiscard]] bool updatePlaylistList(const std::vector<std::string>& toAdd,
                                          const std::vector<std::string>& toRetire);
    [[nodiscard]] bool updatePlaylistItems(const PlaylistTracks& playlists);

    PlayerImporter* Importer() { return _importer.get(); }

private:
    // The scan of every root after BeginFullUpdate, by one scanner; false
    // when a root failed.
    bool scanRoots(const std::vector<TpnFilePath>& roots, const std::vector<TpnFilePath>& newRoots,
                   const std::vector<TpnFilePath>& changedDirectories, bool monitoringAvailable,
                   FileScanner& scanner);

    int _fileSharingType = 0;
    int _playlistSharingType = 1;
    // Set whenever the player's library must be imported even when the
    // player reports no change: at start and when a shared root appears.
    bool _forceImport = true;
    int64_t _lastScanTime = 0;
    unsigned int _scanInterval;
    int64_t _lastRootCheckTime = 0;
    unsigned int _rootCheckInterval;
    unsigned int _importInterval;
    // A failed scan leaves changes unseen that the monitor will not report
    // again: the next pass scans whatever the monitor says.
    bool _lastScanFailed = false;
    int64_t _lastImportTime = 0;
    std::unique_ptr<FileSystemChangeMonitor> _changeMonitor;
    std::unique_ptr<PlayerImporter> _importer;
    ScanServices _scanServices;
};

// The name a shared root is shown under: its last component ("/x/Music/"
// shows "Music"), or the whole path for the file-system root.
std::string RootDisplayName(const TpnFilePath& root);
