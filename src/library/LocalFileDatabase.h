// The local library database as the file server keeps it: FileDatabase with
// the sharing settings it was built for, the rule that decides at start-up
// whether to throw the file away and build it anew, and the file paths
// behind the ids buddies ask for.
//
// The sharing types are read from the preferences once, at construction:
// "Files Sharing" (0 the configured shared folders, 1 the iTunes library,
// 2 the Winamp library) and "Playlists Sharing" (0 none, 1 iTunes, 2 Winamp).
// CONFIGS keeps the types a file was built for; a change of either resets it.
#pragma once

#include "library/FileDatabase.h"

class LocalFileDatabase : public FileDatabase {
public:
    LocalFileDatabase(const TpnFilePath& databaseFolder, const Peer& serverPeer, Processor* owner,
                      unsigned int maxAdditionsPerDelta);

    [[nodiscard]] bool Initialize() override;
    bool InitializeTables(DatabaseHandle& handle) override;
    // Asked when an existing file of the right schema version is opened.
    bool MustResetDatabase(DatabaseHandle& handle) override;

    // The file behind a file id, also of a retired row (a buddy may still
    // play what it listed). The optional outputs receive the row's file type,
    // channels and sample rate. False for unknown ids, folders and root rows.
    [[nodiscard]] bool GetFilePathById(unsigned int fileId, TpnFilePath& path, int* fileType = nullptr,
                                       int* channels = nullptr, int* sampleRate = nullptr);

    int FileSharingType() const { return _fileSharingType; }
    int PlaylistSharingType() const { return _playlistSharingType; }

private:
    int _fileSharingType = 0;
    int _playlistSharingType = 1;
};
