// What SQLite's page check costs a store's start-up: a database of library
// rows (default 50,000, with an index on the path) is built once, then
// opened again and again as the program does at every start. Prints the
// file's size, the median time of the whole initialisation and of the
// page check alone. The file stays in the system's cache between runs, so
// these are warm-start figures.
//
//   quick_check_bench [rows, default 50000] [runs, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/TpnLog.h"
#include "persistence/SqliteDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

// The store that is built once and then reopened: its table hook creates one FILES table of
// library-like columns and an index on Path, so the file's pages resemble a music library's.
class LibraryLikeStore : public SqliteDatabase {
public:
    bool InitializeTables(DatabaseHandle& handle) override
    {
        // The && chain stops at the first failing statement, so false means the table or its index
        // was not made.
        return handle.Execute("create table FILES ( Id integer primary key, Path text, Title text, Artist text, "
                              "Album text, Genre text, Size integer, Duration integer, RevisionAdded integer, "
                              "RevisionDeleted integer )") &&
               handle.Execute("create index FILES_PATH on FILES (Path)");
    }
};

bool fill(SqliteDatabase& store, int rows)
{
    DatabaseHandle handle(store.GetDatabase());
    // All inserts run inside one transaction, so the rows are committed once. A single prepared
    // statement takes six parameters, and Genre and both revisions are fixed literals.
    if (!handle.BeginTransaction() ||
        !handle.Query("insert into FILES (Path, Title, Artist, Album, Genre, Size, Duration, RevisionAdded, "
                      "RevisionDeleted) values (?1, ?2, ?3, ?4, 'Rock', ?5, ?6, 1, 0)"))
        return false;
    for (int i = 0; i < rows; ++i) {
        // Example: i = 2411 gives Artist 12, Album 200 and song 2411. That makes 200 songs per
        // artist and 12 per album, so the indexed paths share long prefixes.
        const std::string artist = "Artist " + std::to_string(i / 200);
        const std::string album = "Album " + std::to_string(i / 12);
        const std::string title = "Title of the song number " + std::to_string(i);
        const std::string path = "/home/user/Music/" + artist + "/" + album + "/" + title + ".mp3";
        // Resetting after each execution lets the next row rebind the same statement. Any failed
        // step returns false without committing.
        if (!handle.BindText(1, path.c_str()) || !handle.BindText(2, title.c_str()) ||
            !handle.BindText(3, artist.c_str()) || !handle.BindText(4, album.c_str()) ||
            !handle.BindInt(5, 3000000 + i) || !handle.BindInt(6, 180000 + i % 60000) || !handle.ExecutePrepared() ||
            !handle.ResetStatement())
            return false;
    }
    // The insert statement is closed before the commit.
    handle.CloseQuery();
    return handle.CommitTransaction();
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy and sorts it. For an even count it returns the upper of the two middle values: with
// 20 runs it returns index 10, the 11th smallest. It is called only when every run succeeded, so
// values holds runs > 0 entries.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // atoi yields 0 for text that is not a number, and the check below rejects 0.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    if (rows <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: quick_check_bench [rows] [runs]\n");
        return 2;
    }
    tpn_set_log_level(TPN_WARNING);
    // The process id in the folder name keeps simultaneous runs apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quick_check_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "ServerDatabase.db").string();
    const TpnFilePath path = TpnFilePath::FromNative(file);
    int status = 0;
    {
        LibraryLikeStore store;
        if (!store.InitializeDatabase(path, 1) || !fill(store, rows)) {
            std::fprintf(stderr, "quick_check_bench: cannot build the database\n");
            status = 1;
        }
    }
    std::vector<double> starts;
    std::vector<double> checks;
    for (int run = 0; status == 0 && run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        LibraryLikeStore store;
        // If WasCreated is true, the initialisation made a new file instead of keeping the built
        // one. The time would then measure a creation, so the run stops.
        if (!store.InitializeDatabase(path, 1) || store.WasCreated()) {
            std::fprintf(stderr, "quick_check_bench: the healthy file was not kept\n");
            status = 1;
            break;
        }
        // This is the whole initialisation, from constructing the store to its return.
        starts.push_back(millisecondsSince(start));

        DatabaseHandle handle(store.GetDatabase());
        const Clock::time_point check = Clock::now();
        // quick_check(1) stops at the first problem it finds and returns one row whose text is
        // "ok" for a sound file.
        if (!handle.Query("PRAGMA quick_check(1)") || !handle.FetchRow() ||
            std::string(handle.GetColumnText("quick_check")) != "ok") {
            std::fprintf(stderr, "quick_check_bench: the check failed\n");
            status = 1;
            break;
        }
        handle.CloseQuery();
        // The check time covers the query, the row fetch and closing the query.
        checks.push_back(millisecondsSince(check));
    }
    if (status == 0) {
        std::printf("rows %d, file %.1f MiB, runs %d\n", rows,
                    static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0), runs);
        std::printf("InitializeDatabase of the existing file: median %.2f ms\n", median(starts));
        std::printf("PRAGMA quick_check(1) alone:             median %.2f ms\n", median(checks));
    }
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(folder, ignored);
    return status;
}
