// The library database under a scan and under buddies fetching it: a first
// full update, a rescan that finds nothing changed, and the deltas of the
// whole library from revision 0 onward (compressed and encrypted, as a buddy
// receives them), beside a plain batched insert of the same rows measured in
// the same run.
//
//   library_bench [rows, default 50000]
//
// Prints one line per measurement with rows per second.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/TpnLog.h"
#include "library/FileDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;
// Revisions are cut at this many additions, as with the default configuration.
constexpr unsigned int kMaxAdditions = 256;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rows per second is rows over wall seconds: 50000 rows in 2 s prints 25000 rows/s.
void report(const char* what, long rows, double seconds)
{
    std::printf("%-52s %7ld rows in %7.3f s = %10.0f rows/s\n", what, rows, seconds, rows / seconds);
}

// The folder scanner's view of row i: 100 files per folder.
std::string handleOf(long i)
{
    // Row 250 gives "Artist 2/Track 250.mp3"; rows 200 to 299 share that folder.
    return "Artist " + std::to_string(i / 100) + "/Track " + std::to_string(i) + ".mp3";
}

// Size 4000000 + i and date 1600000000 match what fullUpdate passes to CheckFile for the same row,
// so a rescan reports the same size and date again.
std::unique_ptr<XFile> songOf(long i)
{
    auto file = std::make_unique<XFile>();
    file->displayName = "Track " + std::to_string(i) + ".mp3";
    file->displayPath = {"Music", "Artist " + std::to_string(i / 100)};
    file->size = 4000000 + static_cast<unsigned int>(i);
    file->dateModified = 1600000000;
    file->fileType = FILETYPE_MP3;
    file->isMusic = true;
    file->music.name = "Track " + std::to_string(i);
    file->music.artist = "Artist " + std::to_string(i / 100);
    file->music.album = "Album";
    file->music.time = 240000;
    file->music.samplerate = 44100;
    file->music.bitrate = 192;
    return file;
}

// Both the first update and the rescan in main run this over the same handles, sizes and dates.
// AddOrUpdateFile runs only for rows where CheckFile returns true. A failed add aborts the open
// full update before returning false.
bool fullUpdate(FileDatabase& database, long rows)
{
    bool wasEmpty = false;
    if (!database.BeginFullUpdate(wasEmpty))
        return false;
    for (long i = 0; i < rows; ++i) {
        const std::string handle = handleOf(i);
        if (database.CheckFile(1, false, handle, 1600000000, 4000000 + i, false) &&
            !database.AddOrUpdateFile(songOf(i), 1, handle)) {
            database.AbortFullUpdate();
            return false;
        }
    }
    return database.EndFullUpdate();
}

// Every delta from revision 0 onward; each revision holds kMaxAdditions rows,
// so each delta after the first moves one revision on.
bool readAllDeltas(FileDatabase& database, int& deltas)
{
    unsigned char key[TpnXml::kSessionKeySize] = {1, 2, 3};
    const unsigned int current = database.GetCurrentRevision();
    // The start revision goes 0, 2, 3, and so on, skipping 1. With a current revision of 5 it
    // takes 0, 2, 3 and 4, counting four deltas.
    for (unsigned int from = 0; from < current; from = from == 0 ? 2 : from + 1) {
        XmlBuffer buffer;
        if (!database.ProvideDelta(key, buffer, from))
            return false;
        // Each delta's data is freed before the next call, so only one delta is held at a time.
        delete[] buffer.data;
        ++deltas;
    }
    return true;
}

// The same rows with one prepared statement, kMaxAdditions to a transaction.
bool baselineInsert(const std::string& file, long rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db,
                           "PRAGMA synchronous=1; create table XFILES ( Id integer primary key autoincrement, RootId "
                           "integer, FileHandle string, RevisionAdded integer, DisplayName string, DisplayPath string, "
                           "Size integer, DateModified integer, MusicName string, MusicArtist string, MusicAlbum "
                           "string, MusicTime integer, MusicSampleRate integer, MusicBitRate integer ); create index "
                           "XFILES_ROOTID_FILEHANDLE_INDEX on XFILES( RootId, FileHandle )",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    // Values that are the same in every row are written into the statement; only the seven varying
    // ones are bound per row.
    ok = ok && sqlite3_prepare_v2(db,
                                  "insert into XFILES (RootId, FileHandle, RevisionAdded, DisplayName, DisplayPath, "
                                  "Size, DateModified, MusicName, MusicArtist, MusicAlbum, MusicTime, "
                                  "MusicSampleRate, MusicBitRate) values (1, ?, ?, ?, ?, ?, 1600000000, ?, ?, "
                                  "'Album', 240000, 44100, 192)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (long i = 0; ok && i < rows; ++i) {
        // A transaction opens at rows 0, 256, 512 and so on. Together with the commit below, 600
        // rows make transactions of 256, 256 and 88.
        if (i % kMaxAdditions == 0)
            ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
        const std::string handle = handleOf(i);
        const std::string name = "Track " + std::to_string(i);
        const std::string artist = "Artist " + std::to_string(i / 100);
        const std::string path = "Music|" + artist;
        const std::string displayName = name + ".mp3";
        // SQLITE_STATIC lets SQLite use the pointers without copying. The loop's strings stay
        // alive until the step below has run.
        sqlite3_bind_text(insert, 1, handle.c_str(), -1, SQLITE_STATIC);
        // Row 300 gets revision 2 + 300/256 = 3; rows 0 to 255 get revision 2.
        sqlite3_bind_int64(insert, 2, 2 + i / kMaxAdditions);
        sqlite3_bind_text(insert, 3, displayName.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, path.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 5, 4000000 + i);
        sqlite3_bind_text(insert, 6, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, artist.c_str(), -1, SQLITE_STATIC);
        // The reset readies the statement for the next row. Once ok is false, the loop stops at
        // its condition.
        ok = ok && sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        if (ok && (i % kMaxAdditions == kMaxAdditions - 1 || i + 1 == rows))
            ok = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // A count that atol cannot read becomes 0 and gets the usage message.
    const long rows = argc > 1 ? std::atol(argv[1]) : 50000;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: library_bench [rows]\n");
        return 2;
    }
    tpn_set_log_level(TPN_ERROR);
    char folderTemplate[] = "/tmp/library_bench.XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique name, so folder holds the real path.
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    int status = 0;
    {
        // kMaxAdditions makes the database cut a revision every 256 additions, the same grouping
        // the baseline uses.
        FileDatabase database(nullptr, Peer("Bench", "Home"), TpnFilePath::FromNative(folder), kMaxAdditions);
        if (!database.Initialize()) {
            std::fprintf(stderr, "cannot create the database in %s\n", folder.c_str());
            status = 1;
        }

        Clock::time_point start = Clock::now();
        if (status == 0 && !fullUpdate(database, rows))
            status = 1;
        if (status == 0)
            report("first full update (CheckFile, AddOrUpdateFile, End)", rows, secondsSince(start));

        start = Clock::now();
        // A second pass over the same rows measures the rescan against the data the first pass
        // stored.
        if (status == 0 && !fullUpdate(database, rows))
            status = 1;
        if (status == 0)
            report("rescan, nothing changed", rows, secondsSince(start));

        // The delta timing covers every ProvideDelta call and the freeing of each buffer.
        start = Clock::now();
        int deltas = 0;
        if (status == 0 && !readAllDeltas(database, deltas))
            status = 1;
        if (status == 0) {
            const std::string what = "ProvideDelta from 0 onward (" + std::to_string(deltas) + " deltas, encrypted)";
            report(what.c_str(), rows, secondsSince(start));
        }
    }
    const Clock::time_point start = Clock::now();
    // The baseline writes its own database file in the same folder, so it shares nothing with the
    // library database.
    if (status == 0 && !baselineInsert(folder + "/Baseline.db", rows))
        status = 1;
    if (status == 0)
        report("baseline: prepared insert, 256 rows per transaction", rows, secondsSince(start));
    if (status != 0)
        std::fprintf(stderr, "a step failed\n");
    // Removing the folder deletes the library database and Baseline.db on success and on failure
    // alike.
    std::filesystem::remove_all(folder);
    return status;
}
