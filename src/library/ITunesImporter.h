// The iTunes library as a player importer: the library file (a property
// list of tracks and playlists, often hundreds of MB) is copied aside and
// parsed in one streamed pass into the player's track list and playlists.
// The import is paced: 20 percent of the processor at first, up to 70 as
// the library proves large.
#pragma once

#include <cstdint>

#include "library/ITunesParser.h"
#include "library/PlayerImporter.h"

class FileDatabase;

class ITunesImporter : public PlayerImporter, public ITunesParser {
public:
    // owner: whose shutdown request stops a parse (may be null).
    ITunesImporter(bool importPlaylists, const FileDatabase* owner, const TpnFilePath& libraryFile);

    [[nodiscard]] bool Import(TrackLocations& tracks, PlaylistTracks& playlists) override;
    bool HasChangesSinceLastSuccessfulImport() override;
    void ImportSucceeded() override;
    std::unique_ptr<ITunesLibraryHandler> CreateHandler() override;

private:
    bool _importPlaylists;
    const FileDatabase* _owner;
    TpnFilePath _libraryFile;
    int64_t _lastSuccessfulModificationTime = 0;
    int64_t _importModificationTime = 0;
    // The maps being filled, set only while a scan runs.
    TrackLocations* _filesArg = nullptr;
    PlaylistTracks* _playlistsArg = nullptr;
};

// The "-musicfolders" option: the folders that hold the tracks of the
// configured library, stored as the preference "iTunes Music Folders".
void FindITunesMusicFolders();
