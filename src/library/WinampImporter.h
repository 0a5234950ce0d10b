// The Winamp library as a player importer. Winamp's own database is not
// read; its media-library plug-in folder holds what is: the list of every
// library file that the export plug-in writes, "playlists.xml" (Winamp's
// index of its playlists) and one M3U8 file per playlist. Paths are
// resolved by their text alone; a path met twice keeps its first id.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TpnFilePath.h"
#include "library/PlayerImporter.h"

class FileDatabase;

// What one import fills, shared by the reads of all its list files.
class WinampImportContext {
public:
    WinampImportContext(bool importPlaylists, const FileDatabase* owner, PacerClock& clock, TrackLocations& tracks,
                        PlaylistTracks& playlists);
    // One line of a list file: the path gets an id (a known path keeps its
    // own) and, under a playlist name, becomes the playlist's next entry.
    void AddEntry(const std::string& playlistName, const std::string& path);
    // A line that names no file (logged at debug level, counted).
    void DropEntry(const std::string& line);
    // One warning with the count of dropped lines, if any.
    void LogDroppedEntries() const;
    bool MustShutdown() const;

private:
    bool _importPlaylists;
    const FileDatabase* _owner;
    uint32_t _nextId;
    TrackLocations& _files;
    PlaylistTracks& _playlists;
    std::map<std::string, uint32_t> _ids;
    int _droppedEntries = 0;
    GrowingPacer _pacer;
};

// Reads one list file (the library export or a playlist) through a
// temporary copy: the first line is a header whatever it holds; empty lines
// and lines starting with '#' are skipped; every other line, of any length
// and without a trailing CR, is one path: a relative one is taken from the
// list file's folder, and "." and ".." segments are resolved by the text. A
// line holding a NUL, or climbing above the root, is dropped. False when the
// file cannot be copied or opened, or shutdown was requested.
[[nodiscard]] bool ImportM3U8File(const TpnFilePath& path, WinampImportContext& context,
                                  const std::string& playlistName);

class WinampImporter : public PlayerImporter {
public:
    // owner: whose shutdown request stops an import (may be null).
    WinampImporter(bool importPlaylists, const FileDatabase* owner, const TpnFilePath& pluginFolder);

    [[nodiscard]] bool Import(TrackLocations& tracks, PlaylistTracks& playlists) override;
    bool HasChangesSinceLastSuccessfulImport() override;
    void ImportSucceeded() override;

    // (title, file name) of every playlist of playlists.xml with a title, in
    // document order; false when the file could not be parsed.
    [[nodiscard]] static bool ReadPlaylistIndex(const TpnFilePath& path,
                                                std::vector<std::pair<std::string, std::string>>& playlists);

private:
    struct FileState {
        std::string path;
        int64_t modified;
    };
    // Records the file's time; false (logged) when its status cannot be read.
    bool recordState(const TpnFilePath& path);

    bool _importPlaylists;
    const FileDatabase* _owner;
    TpnFilePath _pluginFolder;
    std::vector<FileState> _latestStates;
    std::vector<FileState> _confirmedStates;
};
