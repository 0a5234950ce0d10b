// The songs and playlists the DAAP clients report, and the song arrays the
// views show. Network threads change them through ApplyEvent while the
// window thread reads them; one lock covers all of it. The lock is never
// held while the caller talks to the window thread: ApplyEvent returns what
// the tree must show, and the caller acts on it after the call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/browse/DaapRecords.h"
#include "plugins/browse/GrowableArray.h"

class ShareSongs;

struct DaapSong {
    ShareSongs* share = nullptr;
    uint32_t id = 0;
    uint32_t database = 0;
    std::string name, album, artist, comment, composer, grouping, equaliserPreset, format, genre,
        description, dataUrl, extension, mappedPath;
    uint16_t bitRate = 0, beatsPerMinute = 0, discCount = 0, discNumber = 0, trackCount = 0, trackNumber = 0,
             year = 0;
    uint8_t compilation = 0, disabled = 0, relativeVolume = 0, userRating = 0, dataKind = 0;
    uint64_t dateAdded = 0, dateModified = 0;
    uint32_t sampleRate = 0, size = 0, startTime = 0, stopTime = 0, time = 0, normVolume = 0;
};

struct DaapPlaylist {
    uint32_t id = 0;
    uint32_t database = 0;
    bool smart = false;
    std::string name;
    int64_t songCount = -1; // until reported
    intptr_t treeId = 0; // the player's tree item, 0 until shown
    GrowableArray<DaapSong*> songs;
    GrowableArray<DaapSong*> view;
};

// One share's part of the model.
class ShareSongs {
public:
    std::string name;
    std::string host;
    uint16_t port = 0;
    std::array<uint8_t, 4> address{};
    uint32_t session = 0;
    uint32_t revision = 0;
    int64_t songCount = 0; // reported count, 0 until known
    // Songs added or deleted so far: a view whose count stayed the same
    // still sees that its songs changed.
    uint64_t changes = 0;
    GrowableArray<std::unique_ptr<DaapSong>> songs;
    GrowableArray<std::unique_ptr<DaapPlaylist>> playlists;
    GrowableArray<DaapSong*> view;

    DaapSong* FindSong(uint32_t id) const;
    DaapPlaylist* FindPlaylist(uint32_t id) const;
};

// What the window thread must do after an event.
struct ModelChange {
    enum Kind { None, PlaylistAdded, PlaylistRemoved, Updated } kind = None;
    uint32_t playlist = 0;
    intptr_t treeId = 0; // of a removed playlist
};

class SongModel {
public:
    std::mutex& Lock() { return _lock; }

    // The all-songs view's array (the share and playlist views keep theirs
    // in ShareSongs and DaapPlaylist); a deleted song leaves it too.
    GrowableArray<DaapSong*> allSongsView;

    // The client's user callback, on the share's network thread.
    ModelChange ApplyEvent(ShareSongs& share, uint32_t clientRevision, uint32_t database, uint32_t playlist,
                           int event, const void* data);

private:
    std::mutex _lock;
};

// Status line and filtering of one view.
struct FilterResult {
    std::vector<DaapSong*> songs;
    std::string status; // "N songs, <length>, <size>"
};

// Every blank-separated word must occur, case-insensitively, in the album,
// artist, title, genre, comment or composer, or in the year as a number.
FilterResult filterSongs(const std::vector<DaapSong*>& songs, std::string_view search);

enum class SongColumn { Artist, Title, Album, Length, Track, Genre, Year, Disc, Added, Count };

class SortOrder {
public:
    SortOrder();
    // The first column of the order flips; another one resets the order
    // and moves to its front.
    void Click(SongColumn column);
    // True when a sorts before b.
    bool Before(const DaapSong& a, const DaapSong& b) const;
    void Sort(std::vector<DaapSong*>& songs) const;
    const std::vector<SongColumn>& Order() const { return _order; }
    bool Descending(SongColumn column) const { return _descending[static_cast<size_t>(column)]; }

private:
    int Compare(const DaapSong& a, const DaapSong& b) const;

    std::vector<SongColumn> _order;
    std::array<bool, static_cast<size_t>(SongColumn::Count)> _descending{};
};

// A cell's text; empty past the end of the view.
std::u16string cellText(const std::vector<DaapSong*>& view, size_t row, SongColumn column);
std::u16string toUtf16(std::string_view utf8);
