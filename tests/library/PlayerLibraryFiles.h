// Players' library files as the importer tests write them: an iTunes
// property list of tracks and playlists, and a Winamp plug-in folder with
// its export, playlists.xml and M3U8 playlists.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace library_test {

struct ITunesPlaylist {
    // Without a name the dict has no "Name" key.
    const char* name;
    std::vector<uint32_t> trackIds;
};

// A library document; locations are written as given. A track of id 0 has
// no "Track ID" key.
std::string ITunesLibraryXml(const std::vector<std::pair<uint32_t, std::string>>& tracks,
                             const std::vector<ITunesPlaylist>& playlists, const std::string& doctype = "");

// "file://localhost" + the path with ' ' as %20.
std::string FileUrl(const std::string& path);

void WriteTextFile(const std::string& path, const std::string& text);
// Moves the file's modification time by seconds.
void ShiftModificationTime(const std::string& path, int seconds);

} // namespace library_test
