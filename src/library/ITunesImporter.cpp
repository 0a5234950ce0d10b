/*
 * Reads a player library file with a SAX parser. Import scans a temporary copy of the file with a
 * handler that fills a map from track id to path and, when asked, named playlists of track ids.
 * The file's modification time is kept only after a successful scan, and ImportSucceeded makes it
 * the baseline that HasChangesSinceLastSuccessfulImport compares against. FindITunesMusicFolders
 * runs a second scanner that only collects the folders of track locations and saves them to the
 * preferences.
 */
#include "library/ITunesImporter.h"

#include <set>
#include <strings.h>

#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "library/FileDatabase.h"
#include "library/SaxParser.h"
#include "library/TemporaryFileCopy.h"

namespace {

// Handed to the handler's growing pacer, which is counted once for every key/value pair.
constexpr std::array<uint32_t, 5> kPairThresholds = {4096, 16384, 32768, 65536, 131072};

class ITunesFilesAndPlaylistsHandler : public ITunesLibraryHandler {
public:
    ITunesFilesAndPlaylistsHandler(bool importPlaylists, const FileDatabase* owner, PacerClock& clock,
                                   TrackLocations& tracks, PlaylistTracks& playlists)
        : _importPlaylists(importPlaylists), _owner(owner), _pacer(clock, kPairThresholds), _files(tracks),
          _playlists(playlists)
    {
    }

    void HandleKeyValue(const std::string& key, const std::string& type, const std::string& value) override
    {
        // Throwing unwinds the whole parse, so a shutdown stops even a large library between two
        // pairs.
        if (_owner && _owner->MustShutdown())
            throw ShutdownException();
        _pacer.Count();
        if (InTrack()) {
            if (key == "Track ID" && type == "integer") {
                // A Location counts only after a valid Track ID in the same dict; if an id
                // repeats, the last path wins.
                _trackId = trackId(value);
            } else if (key == "Location" && type == "string" && _trackId != 0) {
                std::string path;
                if (ITunesLocationToPath(value, path))
                    _files[_trackId] = path;
            }
        } else if (InPlaylist()) {
            if (key == "Name" && type == "string")
                _playlistName = value;
        } else if (InPlaylistItem() && key == "Track ID" && type == "integer" && !_playlistName.empty()) {
            // Items are taken only once the playlist has a name, and an invalid id, which comes
            // back as 0, is dropped.
            if (const uint32_t id = trackId(value))
                addItem(id);
        }
    }

    void endDocument() override
    {
        if (_badIds > 0)
            TPN_LOG(TPN_WARNING,
                    "ITunesImporter: %d entries dropped: their track id is not a whole number from 1 to 4294967295",
                    _badIds);
    }

protected:
    // Each track and each playlist starts afresh: one without an id or a
    // name must not take the one before it.
    void ElementOpened() override
    {
        if (IsTrackDict())
            _trackId = 0;
        else if (IsPlaylistDict())
            _playlistName.clear();
    }

private:
    // The id, or 0 (counted) for one that is not a valid track id.
    uint32_t trackId(const std::string& value)
    {
        uint32_t id = 0;
        if (!ParseTrackId(value, id))
            ++_badIds;
        return id;
    }

    void addItem(uint32_t trackId)
    {
        // The playlist named Library, in any letter case, is never imported, and no playlist is
        // imported when importing is off.
        if (!_importPlaylists || strcasecmp(_playlistName.c_str(), "Library") == 0)
            return;
        // Only tracks whose path was already recorded in this parse are kept, so tracks must come
        // before playlists in the file.
        if (_files.count(trackId) == 0) {
            TPN_LOG(TPN_INFO, "Playlist '%s': skipping trackId %d (not a file URL)", _playlistName.c_str(),
                    static_cast<int>(trackId));
            return;
        }
        _playlists[_playlistName].push_back(trackId);
    }

    bool _importPlaylists;
    const FileDatabase* _owner;
    GrowingPacer _pacer;
    uint32_t _trackId = 0;
    int _badIds = 0;
    std::string _playlistName;
    TrackLocations& _files;
    PlaylistTracks& _playlists;
};

// Collects the folders of the library's tracks, ordered by their UTF-16 forms.
class ITunesSongPathHandler : public ITunesLibraryHandler {
public:
    explicit ITunesSongPathHandler(std::set<std::u16string>& folders) : _folders(folders) {}

    void HandleKeyValue(const std::string& key, const std::string& type, const std::string& value) override
    {
        if (!InTrack())
            return;
        if (key == "Track ID" && type == "integer") {
            (void)ParseTrackId(value, _trackId);
        } else if (key == "Location" && type == "string" && _trackId != 0) {
            std::string path;
            // A location that fails to convert gives npos and is ignored; slash > 0 drops files
            // that sit directly under '/'.
            const size_t slash = ITunesLocationToPath(value, path) ? path.rfind('/') : std::string::npos;
            if (slash != std::string::npos && slash > 0)
                _folders.insert(TpnFilePath::FromNative(path.substr(0, slash)).ToU16String());
        }
    }

protected:
    void ElementOpened() override
    {
        if (IsTrackDict())
            _trackId = 0;
    }

private:
    std::set<std::u16string>& _folders;
    uint32_t _trackId = 0;
};

class ITunesSongPathScanner : public ITunesParser {
public:
    std::unique_ptr<ITunesLibraryHandler> CreateHandler() override
    {
        return std::make_unique<ITunesSongPathHandler>(_folders);
    }
    const std::set<std::u16string>& Folders() const { return _folders; }

private:
    std::set<std::u16string> _folders;
};

} // namespace

ITunesImporter::ITunesImporter(bool importPlaylists, const FileDatabase* owner, const TpnFilePath& libraryFile)
    : _importPlaylists(importPlaylists), _owner(owner), _libraryFile(libraryFile)
{
}

bool ITunesImporter::Import(TrackLocations& files, PlaylistTracks& playlists)
{
    TPN_ASSERT(files.empty());
    TPN_ASSERT(playlists.empty());
    int64_t modificationTime = 0;
    // The time is taken before the copy, so a change made during the import shows up as newer next
    // time.
    if (!FileModificationTime(_libraryFile.ToNative(), modificationTime)) {
        TPN_LOG(TPN_ERROR, "ITunesImporter::Import() erro calling stat() on file <%s>", _libraryFile.ToNative().c_str());
        return false;
    }
    TemporaryFileCopy copy(_libraryFile);
    if (!copy.IsCopied())
        return false;
    // These pointers let CreateHandler reach the caller's containers during the scan only; they
    // are cleared right after it.
    _filesArg = &files;
    _playlistsArg = &playlists;
    const bool scanned = Scan(copy.Path());
    _filesArg = nullptr;
    _playlistsArg = nullptr;
    if (scanned) {
        _importModificationTime = modificationTime;
    } else {
        TPN_LOG(TPN_ERROR, "ITunesImporter::Scan(): failed");
        // A failed scan leaves no partial results behind.
        files.clear();
        playlists.clear();
    }
    return scanned;
}

bool ITunesImporter::HasChangesSinceLastSuccessfulImport()
{
    int64_t modificationTime = 0;
    if (!FileModificationTime(_libraryFile.ToNative(), modificationTime)) {
        TPN_LOG(TPN_ERROR, "ITunesImporter::HasChangesSinceLastSuccessfulImport() erro calling stat() on file <%s>",
                _libraryFile.ToNative().c_str());
        return true;
    }
    // A stat failure, or no successful import yet, counts as changed, so the caller imports again.
    return _lastSuccessfulModificationTime == 0 || modificationTime > _lastSuccessfulModificationTime;
}

void ITunesImporter::ImportSucceeded()
{
    // Only here does the scanned file's time become the baseline; an import the caller never
    // confirms is repeated next time.
    _lastSuccessfulModificationTime = _importModificationTime;
}

std::unique_ptr<ITunesLibraryHandler> ITunesImporter::CreateHandler()
{
    TPN_ASSERT(_playlistsArg != NULL && _filesArg != NULL);
    // Static empty containers give the handler something to write into if it is created outside
    // Import.
    static TrackLocations noTracks;
    static PlaylistTracks noPlaylists;
    return std::make_unique<ITunesFilesAndPlaylistsHandler>(_importPlaylists, _owner, *_clock,
                                                            _filesArg ? *_filesArg : noTracks,
                                                            _playlistsArg ? *_playlistsArg : noPlaylists);
}

void FindITunesMusicFolders()
{
    ITunesSongPathScanner scanner;
    if (!scanner.Scan(TheConfig->ITunesLibraryFile())) {
        TPN_LOG(TPN_ERROR, "Scan failure unable to figure out the folders referenced by iTunes");
        return;
    }
    std::vector<TpnFilePath> folders;
    // The set has already dropped duplicates and ordered the folders by their UTF-16 forms.
    for (const std::u16string& folder : scanner.Folders()) {
        folders.emplace_back(folder);
        TPN_LOG(TPN_INFO, "Found iTunes folder <%s>", folders.back().ToNative().c_str());
    }
    TPN_LOG(TPN_INFO, "Found %d folders referenced by iTunes", static_cast<int>(folders.size()));
    // An empty result leaves the saved folder list unchanged.
    if (!folders.empty() && !TheConfig->Preferences().SetITunesMusicFolders(folders))
        TPN_LOG(TPN_ERROR, "Saved folder list failed");
}
