/*
 * Builds and rewrites the player library files that the importer tests read. ITunesLibraryXml
 * assembles an iTunes property-list document as text, with a Tracks dict keyed by track id and a
 * Playlists array whose items refer to those ids. FileUrl turns a path into the Location form used
 * in that document. WriteTextFile and ShiftModificationTime put the text on disk and move its
 * modification time, so an importer that checks file dates sees a later version.
 */
#include "PlayerLibraryFiles.h"

#include <fcntl.h>

#include <fstream>

#include <gtest/gtest.h>

namespace library_test {

std::string ITunesLibraryXml(const std::vector<std::pair<uint32_t, std::string>>& tracks,
                             const std::vector<ITunesPlaylist>& playlists, const std::string& doctype)
{
    // The optional doctype goes between the XML declaration and the plist element.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
                      "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
                      "\t<key>Tracks</key>\n\t<dict>\n";
    for (const auto& [id, location] : tracks) {
        const std::string number = std::to_string(id);
        xml += "\t\t<key>" + number + "</key>\n\t\t<dict>\n";
        if (id != 0)
            xml += "\t\t\t<key>Track ID</key><integer>" + number + "</integer>\n";
        xml += "\t\t\t<key>Name</key><string>Song " + number + "</string>\n\t\t\t<key>Location</key><string>" +
               location + "</string>\n\t\t</dict>\n";
    }
    xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (const ITunesPlaylist& playlist : playlists) {
        xml += "\t\t<dict>\n";
        if (playlist.name)
            xml += std::string("\t\t\t<key>Name</key><string>") + playlist.name + "</string>\n";
        // Every playlist gets the same Playlist ID; only its name and its items tell playlists
        // apart.
        xml += "\t\t\t<key>Playlist ID</key><integer>7</integer>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        // Items are written in the given order with repeats kept, and may name ids that have no
        // track.
        for (uint32_t id : playlist.trackIds)
            xml += "\t\t\t\t<dict><key>Track ID</key><integer>" + std::to_string(id) + "</integer></dict>\n";
        xml += "\t\t\t</array>\n\t\t</dict>\n";
    }
    xml += "\t</array>\n</dict>\n</plist>\n";
    return xml;
}

std::string FileUrl(const std::string& path)
{
    std::string url = "file://localhost";
    for (char c : path) {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

void WriteTextFile(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream output(path, std::ios::binary);
    output << text;
    ASSERT_TRUE(output.good()) << path;
}

void ShiftModificationTime(const std::string& path, int seconds)
{
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The access time is kept as it was; only the modification time moves.
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace library_test
