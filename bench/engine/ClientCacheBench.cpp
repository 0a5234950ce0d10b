// The client cache under a sync and under the DAAP servers' listings: a
// buddy of many songs loaded through ReceiveXFileSetDelta in deltas of 256
// (as his library database cuts them) beside a few smaller buddies, the same
// library in one whole delta, then the listings a DAAP server makes (every
// song with its fields, one page of 1000 song ids, one playlist).
//
//   client_cache_bench [songs, default 50000] [folder, default: a new one
//                       in the current directory]
//
// Prints rows per second for each step and the peak RSS after each phase.
// Fails (exit 1) when a song query's plan does not use the index on
// (PeerId, RevisionAdded, RevisionDeleted). The database lives on the disk
// of the given folder, so a commit costs what it costs there.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BenchHome.h"
#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"

#include "BuddyLibraryLoad.h"

namespace {

using bench_support::NoContentCache;
using bench_support::NoRequests;
using Clock = std::chrono::steady_clock;
constexpr unsigned int kDeltaSize = 256;
constexpr int kSignature = 1234;
constexpr unsigned int kPlaylistSize = 1000;
constexpr const char* kSongIndex = "XFILES_PEERID_REVISIONADDED_REVISIONDELETED_INDEX";

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const std::string& what, long rows, double seconds)
{
    std::printf("%-58s %7ld rows in %7.3f s = %10.0f rows/s\n", what.c_str(), rows, seconds, rows / seconds);
}

void reportPeakRss(const char* after)
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS after %-43s %7.1f MB\n", after, usage.ru_maxrss / 1024.0);
}

// The statements the listings run, caught on every connection the process
// opens, so their plans can be checked as they were really written.
std::mutex tracedMutex;
std::vector<std::string> traced;
bool tracing = false;

int traceStatement(unsigned, void*, void* statement, void*)
{
    std::lock_guard<std::mutex> lock(tracedMutex);
    if (tracing)
        traced.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
}

int traceEveryConnection(sqlite3* connection, const char**, const void*)
{
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, traceStatement, nullptr);
    return SQLITE_OK;
}

// Whether every traced statement on XFILES with a revision window is
// planned through the song index.
bool songPlansUseTheIndex(const std::string& file)
{
    sqlite3* connection = nullptr;
    if (sqlite3_open(file.c_str(), &connection) != SQLITE_OK)
        return false;
    bool ok = true;
    std::set<std::string> seen;
    for (const std::string& sql : traced) {
        if (sql.find("from XFILES") == std::string::npos || sql.find("RevisionAdded") == std::string::npos ||
            sql.find("LISTITEMS") != std::string::npos || !seen.insert(sql).second)
            continue;
        sqlite3_stmt* plan = nullptr;
        std::string details;
        if (sqlite3_prepare_v2(connection, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) == SQLITE_OK) {
            while (sqlite3_step(plan) == SQLITE_ROW)
                details += std::string(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))) + "; ";
        }
        sqlite3_finalize(plan);
        const bool usesIndex = details.find(kSongIndex) != std::string::npos;
        std::printf("plan %s: %s\n   %s\n", usesIndex ? "ok " : "BAD", details.c_str(), sql.c_str());
        ok = ok && usesIndex;
    }
    sqlite3_close(connection);
    return ok && !seen.empty();
}

} // namespace

int main(int argc, char** argv)
{
    const long songs = argc > 1 ? std::atol(argv[1]) : 50000;
    if (songs <= 0) {
        std::fprintf(stderr, "usage: client_cache_bench [songs] [folder]\n");
        return 2;
    }
    const std::string folder = prepareBenchHome(argc, argv, 2, "client_cache_bench");
    if (folder.empty())
        return 1;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));

    PeerConfigManager config;
    const char* configArgv[] = {"client_cache_bench"};
    if (!config.Initialize(1, configArgv))
        return 1;
    TheConfig = &config;
    tpn_set_log_level(TPN_ERROR);
    ClientEventSink sink;
    TheClientEventSink = &sink;
    NoRequests requests;
    int status = 0;
    {
        ClientCache cache(&requests, TpnFilePath::FromNative(folder),
                          [](ClientCache&, const TpnFilePath&, unsigned int) {
                              return std::unique_ptr<ClientContentCacheBase>(new NoContentCache());
                          });
        if (!cache.Initialize()) {
            std::fprintf(stderr, "cannot create the database in %s\n", folder.c_str());
            return 1;
        }
        Clock::time_point start = Clock::now();
        for (int i = 0; i < 4; ++i)
            bench_support::load(cache, Peer(("Buddy" + std::to_string(i)).c_str(), "Home"), 2000, kDeltaSize,
                                kSignature, kPlaylistSize);
        report("4 other buddies of 2000 songs, deltas of 256", 4 * 2000, secondsSince(start));

        const Peer big("Big", "Home");
        start = Clock::now();
        const unsigned int revision =
            bench_support::load(cache, big, songs, kDeltaSize, kSignature, kPlaylistSize);
        report("big buddy, deltas of 256", songs + kPlaylistSize, secondsSince(start));
        reportPeakRss("the deltas of 256");

        const int peerId = cache.GetPeerServerIdByName(big);
        {
            std::lock_guard<std::mutex> lock(tracedMutex);
            tracing = true;
        }
        start = Clock::now();
        std::vector<XFile> all;
        cache.GetDaapSongs(peerId, revision, all, true);
        report("GetDaapSongs: every song with its fields", static_cast<long>(all.size()), secondsSince(start));
        if (static_cast<long>(all.size()) != songs)
            status = 1;
        all.clear();
        all.shrink_to_fit();

        start = Clock::now();
        const std::vector<unsigned int> ids = cache.GetDaapSongIds(peerId, revision, true);
        report("GetDaapSongIds: every song id", static_cast<long>(ids.size()), secondsSince(start));

        XPageRequest page;
        page._limit = 1000;
        page._offset = static_cast<int>(songs / 2);
        start = Clock::now();
        const std::vector<unsigned int> paged = cache.GetDaapSongIds(peerId, revision, true, &page);
        report("GetDaapSongIds: one page of 1000 in the middle", static_cast<long>(paged.size()), secondsSince(start));

        start = Clock::now();
        const int count = cache.CountDaapSongs(peerId, revision, true);
        report("CountDaapSongs", count, secondsSince(start));

        const std::vector<unsigned int> containers = cache.GetDaapContainerIds(peerId, revision);
        start = Clock::now();
        std::unique_ptr<DaapContainer> playlist =
            containers.size() > 1 ? cache.getDaapContainerById(peerId, 0, revision, containers[1], true) : nullptr;
        report("getDaapContainerById: one playlist", playlist ? static_cast<long>(playlist->currentItems.size()) : 0,
               secondsSince(start));

        start = Clock::now();
        std::unique_ptr<DaapContainer> library = cache.getDaapContainerById(peerId, 0, revision, 1, true);
        report("getDaapContainerById: the library container", static_cast<long>(library->currentItems.size()),
               secondsSince(start));
        {
            std::lock_guard<std::mutex> lock(tracedMutex);
            tracing = false;
        }
        reportPeakRss("the listings");

        start = Clock::now();
        bench_support::load(cache, Peer("Whole", "Home"), songs, songs, kSignature, kPlaylistSize);
        report("another buddy of as many songs, one whole delta", songs + kPlaylistSize, secondsSince(start));
        reportPeakRss("the whole delta");

        if (!songPlansUseTheIndex(folder + "/ClientDatabase.db")) {
            std::fprintf(stderr, "a song query does not use %s\n", kSongIndex);
            status = 1;
        }
        cache.Shutdown();
        cache.WaitForShutdown();
    }
    TheClientEventSink = nullptr;
    TheConfig = nullptr;
    if (argc <= 2)
        std::filesystem::remove_all(folder);
    return status;
}
