// The browsing plug-in's DAAP client reading a 50k-song share of our own
// server into the song model: from daapConnect to the last song in the
// model, the whole first exchange included (content codes, server
// information, login, update, databases, items, containers).
//
//   browse_server_bench [songs, default 50000] [runs, default 3]
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>

#include "../engine/BuddyLibraryLoad.h"
#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "http/HttpDaapServer.h"
#include "plugins/browse/DaapEntryPoints.h"
#include "ListingTarget.h"
#include "plugins/browse/SongModel.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both constants are handed to bench_support::load with the song count when the cache is filled.
constexpr long kDeltaSize = 256;
constexpr int kSignature = 4321;

// Gives the server no registration object for its share.
class NoRegistrar : public ShareRegistrar {
public:
    std::unique_ptr<ShareRegistration> Register(const DaapShareRecord&) override { return nullptr; }
};

// Milliseconds until the model holds every song; -1 when it never did.
double readShare(int port, long songs)
{
    ListingTarget target;
    DaapClient* client = nullptr;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    const Clock::time_point start = Clock::now();
    (void)daapConnect(&client, "bench.local", static_cast<uint16_t>(port), loopback, ListingTarget::intoModel, &target);
    // Shared by the watcher and daapNetworkLoop. The watcher sets it once every song is in or 60 s
    // have passed.
    std::atomic<int32_t> stop{0};
    BrowseTimings timings;
    // The network loop on this thread, stopped once the songs are in.
    std::thread watcher([&] {
        while (!stop) {
            {
                // The song count is read under the model's lock, because the network loop on this
                // thread fills the model through the callback meanwhile.
                std::lock_guard guard(target.model.Lock());
                if (static_cast<long>(target.share.songs.Size()) >= songs)
                    stop = 1;
            }
            if (std::chrono::duration<double>(Clock::now() - start).count() > 60)
                stop = 1;
            // Checking every millisecond adds up to about 1 ms to each measured time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    daapNetworkLoop(client, &stop, &timings, &target);
    // Taken when the network loop returns, before the join, so it includes the watcher's delay in
    // noticing completion.
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    watcher.join();
    // Completion is judged after the join. A timeout returns -1, which main reports as an
    // incomplete listing.
    const bool complete = static_cast<long>(target.share.songs.Size()) >= songs;
    daapRelease(&client);
    return complete ? elapsed : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // atol gives 0 for text that is not a number, and the check below rejects 0.
    const long songs = argc > 1 ? std::atol(argv[1]) : 50000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (songs <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: browse_server_bench [songs] [runs]\n");
        return 2;
    }
    char folderTemplate[] = "/tmp/browse_server_bench.XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    // Points the home, config, data and Wine prefix variables into the temporary folder, so the
    // configuration and cache files are written there.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "WINEPREFIX"})
        setenv(name, (folder + "/" + name).c_str(), 1);
    PeerConfigManager config;
    const char* configArgv[] = {"browse_server_bench"};
    if (!config.Initialize(1, configArgv))
        return 1;
    // The globals are set before the cache and server are made and cleared after the block that
    // destroys them.
    TheConfig = &config;
    tpn_set_log_level(TPN_ERROR);
    ClientEventSink sink;
    TheClientEventSink = &sink;
    bench_support::NoRequests requests;
    int status = 0;
    {
        // The cache lives in the temporary folder. Its factory gives every content cache a
        // NoContentCache.
        ClientCache cache(&requests, TpnFilePath::FromNative(folder),
                          [](ClientCache&, const TpnFilePath&, unsigned int) {
                              return std::unique_ptr<ClientContentCacheBase>(new bench_support::NoContentCache());
                          });
        if (!cache.Initialize())
            return 1;
        const Peer buddy("Bench", "Library");
        // Fills the cache with the buddy's songs and returns the last revision, which is printed.
        const unsigned int revision = bench_support::load(cache, buddy, songs, kDeltaSize, kSignature, 0);
        std::printf("%ld songs loaded in revisions up to %u\n", songs, revision);
        // Port 0 lets the system choose a free port, and readShare reads the chosen one back
        // through Port().
        HttpDaapServer server(0, &cache, buddy, cache.GetPeerServerIdByName(buddy), std::make_shared<NoRegistrar>(),
                              HttpDaapServer::RemoteFileSender());
        if (!server.Startup())
            return 1;
        // Every run connects a new client to the same running server.
        for (int run = 0; run < runs; ++run) {
            const double ms = readShare(server.Port(), songs);
            if (ms < 0) {
                std::printf("run %d: the listing did not complete\n", run + 1);
                status = 1;
                break;
            }
            std::printf("run %d: %.1f ms from daapConnect to %ld songs in the model\n", run + 1, ms, songs);
        }
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives the MB printed.
        std::printf("peak RSS %.1f MB\n", usage.ru_maxrss / 1024.0);
        // The server is shut down and awaited before the cache it reads leaves scope.
        server.Shutdown();
        (void)server.WaitForShutdown();
    }
    TheClientEventSink = nullptr;
    TheConfig = nullptr;
    std::filesystem::remove_all(folder);
    return status;
}
