// The iTunes importer over a generated library of about 50 MB (nine tenths
// tracks with long names and locations, the rest playlists of 100 entries):
// the copy and the parse into the track list and playlists, with the
// pacer's arithmetic but without its sleeps.
//
//   library_import_bench [megabytes]
//
// Prints the library's size, the time of the import and the peak resident
// memory before and after it: the parse streams, so the peak grows with the
// results, not with the file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "NoSleepClock.h"
#include "library/ITunesImporter.h"

namespace {

using Clock = std::chrono::steady_clock;

double peakMegabytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Tracks as a player writes them, with the keys the importer skips.
void writeLibrary(const std::string& path, size_t bytes, uint32_t& tracks, uint32_t& items)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n";
    const std::string filler(120, 'x');
    tracks = 0;
    while (static_cast<size_t>(out.tellp()) < bytes * 9 / 10) {
        const std::string id = std::to_string(++tracks);
        out << "\t\t<key>" << id << "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" << id
            << "</integer>\n\t\t\t<key>Name</key><string>Song " << id << " " << filler
            << "</string>\n\t\t\t<key>Artist</key><string>Artist " << tracks % 300
            << "</string>\n\t\t\t<key>Album</key><string>Album " << tracks % 2000
            << " \xC3\xA9t\xC3\xA9</string>\n\t\t\t<key>Genre</key><string>Rock</string>\n"
               "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n\t\t\t<key>Size</key><integer>4000000</integer>\n"
               "\t\t\t<key>Total Time</key><integer>240000</integer>\n\t\t\t<key>Date Added</key>"
               "<date>2008-01-01T10:00:00Z</date>\n\t\t\t<key>Compilation</key><true/>\n\t\t\t<key>Location</key>"
               "<string>file://localhost/home/user/Music/Artist%20"
            << tracks % 300 << "/Album%20" << tracks % 2000 << "/" << id << "%20" << filler
            << ".mp3</string>\n\t\t</dict>\n";
    }
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    items = 0;
    for (uint32_t list = 1; static_cast<size_t>(out.tellp()) < bytes; ++list) {
        out << "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " << list
            << "</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        for (uint32_t entry = 0; entry < 100; ++entry, ++items)
            out << "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>" << (list * 97 + entry * 13) % tracks + 1
                << "</integer>\n\t\t\t\t</dict>\n";
        out << "\t\t\t</array>\n\t\t</dict>\n";
    }
    out << "\t</array>\n</dict>\n</plist>\n";
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "library_import_bench";
    std::filesystem::create_directories(folder);
    const std::string library = (folder / "iTunes Music Library.xml").string();
    uint32_t tracks = 0;
    uint32_t items = 0;
    writeLibrary(library, megabytes << 20, tracks, items);
    std::printf("library: %.1f MB, %u tracks, %u playlist entries\n",
                std::filesystem::file_size(library) / 1048576.0, tracks, items);
    const double peakBefore = peakMegabytes();

    NoSleepClock clock;
    ITunesImporter importer(true, nullptr, TpnFilePath::FromNative(library));
    importer.SetPacerClock(clock);
    TrackLocations found;
    PlaylistTracks playlists;
    const auto start = Clock::now();
    const bool imported = importer.Import(found, playlists);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    size_t entries = 0;
    for (const auto& playlist : playlists)
        entries += playlist.second.size();
    std::printf("import %s: %.3f s (%.1f MB/s), %zu tracks, %zu playlists, %zu entries\n",
                imported ? "ok" : "FAILED", seconds, std::filesystem::file_size(library) / 1048576.0 / seconds,
                found.size(), playlists.size(), entries);
    std::printf("peak RSS before import %7.1f MB, after %7.1f MB\n", peakBefore, peakMegabytes());
    std::filesystem::remove_all(folder);
    return imported ? 0 : 1;
}
