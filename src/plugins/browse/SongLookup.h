// What the player hands back to the plug-in: addresses of share songs to
// look up, title-formatting tags to fill, and its playlist list file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugins/browse/SongModel.h"

// "http://" or "daap://" host[:port]/databases/1/items/<id>.<ext>[...]:
// the song of the first share whose dotted address and port, or whose host
// name, matches; null otherwise. The caller holds the model's lock.
DaapSong* findSongByAddress(const std::vector<ShareSongs*>& shares, std::string_view address);

// The value of one title-formatting tag of a song ("artist", "tracknumber",
// "cmp(genre,Jazz)", "sf(title)", ...); empty for an unknown tag or an
// empty value. Values are cut to fit the player's 2,096-byte buffers.
std::string tagValue(const DaapSong& song, std::string_view tag);

inline constexpr size_t kTagValueBuffer = 2096;

struct PlayerPlaylist {
    std::string title;
    std::string fileName;
};

// The playlists named in the media library's playlists.xml (already in the
// system code page); a file name without a folder lies in
// <ini directory>\plugins\ml\.
std::vector<PlayerPlaylist> parsePlaylistsXml(std::string_view text, std::string_view iniDirectory);
