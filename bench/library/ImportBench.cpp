// The iTunes importer over a generated library of about 50 MB (nine tenths
// tracks with long names and locations, the rest playlists of 100 entries):
// the copy and the parse into the track list and playlists, with the
// pacer's arithmetic but without its sleeps. Then, for each playlist count,
// a library of that many playlists of one track each: its parse, and the
// database step that stores the playlists into a fresh library database
// (LISTS and LISTITEMS), then stores them again unchanged.
//
//   library_import_bench [megabytes [playlist counts...]]
//
// Megabytes 0 skips the large library; the counts are 10000, 40000 and
// 100000 by default. Prints the library's size, the time of the import and
// the peak resident memory before and after it: the parse streams, so the
// peak grows with the results, not with the file.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NoSleepClock.h"
#include "config/PeerConfigManager.h"
#include "foundation/TpnLog.h"
#include "library/ITunesImporter.h"
#include "library/LocalFileDatabase.h"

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

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One track, and `count` playlists holding it once each.
void writeManyPlaylists(const std::string& path, uint32_t count)
{
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>Tracks</key>\n"
           "\t<dict>\n\t\t<key>1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>1</integer>\n"
           "\t\t\t<key>Location</key><string>file://localhost/home/user/Music/one.mp3</string>\n\t\t</dict>\n"
           "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (uint32_t list = 1; list <= count; ++list)
        out << "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " << list
            << "</string>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n\t\t\t\t<dict><key>Track ID</key>"
               "<integer>1</integer></dict>\n\t\t\t</array>\n\t\t</dict>\n";
    out << "\t</array>\n</dict>\n</plist>\n";
}

// The parse of a library of `count` one-track playlists, then its playlists
// stored into a new library database, twice.
bool manyPlaylistsRow(const std::filesystem::path& folder, uint32_t count)
{
    const std::string library = (folder / "iTunes Music Library.xml").string();
    writeManyPlaylists(library, count);
    NoSleepClock clock;
    ITunesImporter importer(true, nullptr, TpnFilePath::FromNative(library));
    importer.SetPacerClock(clock);
    TrackLocations tracks;
    PlaylistTracks playlists;
    Clock::time_point start = Clock::now();
    if (!importer.Import(tracks, playlists) || playlists.size() != count) {
        std::printf("%u playlists: the parse FAILED\n", count);
        return false;
    }
    const double parse = secondsSince(start);

    const std::filesystem::path databaseFolder = folder / ("database-" + std::to_string(count));
    std::filesystem::create_directories(databaseFolder);
    LocalFileDatabase database(TpnFilePath::FromNative(databaseFolder.string()), Peer("Bench", "Home"), nullptr, 30,
                               30, 256);
    bool wasEmpty = false;
    auto file = std::make_unique<XFile>();
    file->displayName = "one.mp3";
    file->fileType = FILETYPE_MP3;
    file->isMusic = true;
    if (!database.Initialize() || !database.BeginFullUpdate(wasEmpty) ||
        !database.AddOrUpdateFile(std::move(file), 0, tracks.begin()->second) || !database.EndFullUpdate()) {
        std::printf("%u playlists: the database could not be set up\n", count);
        return false;
    }
    start = Clock::now();
    const bool stored = database.importPlaylists(playlists, tracks, true);
    const double store = secondsSince(start);
    PlaylistTracks again;
    (void)importer.Import(tracks, again);
    start = Clock::now();
    const bool storedAgain = stored && database.importPlaylists(again, tracks, true);
    const double unchanged = secondsSince(start);
    std::printf("%6u playlists of one track: parse %7.3f s, store %s %8.3f s, store unchanged %s %8.3f s\n", count,
                parse, stored ? "ok" : "FAILED", store, storedAgain ? "ok" : "FAILED", unchanged);
    return stored && storedAgain;
}

// The large generated library: its copy and parse.
bool largeLibraryRow(const std::filesystem::path& folder, size_t megabytes)
{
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
    return imported;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    std::vector<uint32_t> playlistCounts;
    for (int i = 2; i < argc; ++i)
        playlistCounts.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    if (playlistCounts.empty())
        playlistCounts = {10000, 40000, 100000};
    char folderTemplate[] = "/tmp/library_import_bench.XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = folderTemplate;
    // The library database reads the sharing settings of a user of its own.
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "WINEPREFIX"})
        ::setenv(variable, (folder / "home").c_str(), 1);
    std::filesystem::create_directories(folder / "home");
    tpn_set_log_level(TPN_ERROR);
    PeerConfigManager config;
    const char* configArguments[] = {"library_import_bench"};
    if (!config.Initialize(1, configArguments)) {
        std::fprintf(stderr, "cannot set up the configuration in %s\n", folder.c_str());
        return 1;
    }
    TheConfig = &config;
    // The large library first, so that its peak memory is its own.
    bool passed = megabytes == 0 || largeLibraryRow(folder, megabytes);
    for (uint32_t count : playlistCounts)
        passed = manyPlaylistsRow(folder, count) && passed;
    TheConfig = nullptr;
    std::filesystem::remove_all(folder);
    return passed ? 0 : 1;
}
