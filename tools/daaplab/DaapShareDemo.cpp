// A DAAP share to look at with a real player: a made-up buddy library
// (songs in revisions of 256, one playlist) loaded into a client cache in a
// temporary home, served on loopback and announced through the system's
// DNS-SD service until the time is up or the program is stopped.
//
//   daap_share_demo [songs, default 2000] [seconds, default 300]
//
// Prints "serving <songs> songs on port <port>" once the share is up.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/BenchHome.h"
#include "engine/BuddyLibraryLoad.h"
#include "http/HttpDaapServer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// Serves the library until the time is up or a stop is asked for; 0 when
// the share started.
int serve(ClientCache& cache, long songs, long seconds)
{
    const Peer buddy("Demo", "Library");
    bench_support::load(cache, buddy, songs, 256, 1234, 50);
    HttpDaapServer server(0, &cache, buddy, cache.GetPeerServerIdByName(buddy), makeDnssdShareRegistrar(),
                          HttpDaapServer::RemoteFileSender());
    if (!server.Startup())
        return 1;
    std::printf("serving %ld songs on port %d\n", songs, server.Port());
    std::fflush(stdout);
    for (long tick = 0; tick < seconds * 10 && !stopRequested; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Shutdown();
    (void)server.WaitForShutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long songs = argc > 1 ? std::atol(argv[1]) : 2000;
    const long seconds = argc > 2 ? std::atol(argv[2]) : 300;
    if (songs <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: daap_share_demo [songs] [seconds]\n");
        return 2;
    }
    const std::string folder = prepareBenchHome(0, argv, 1, "/tmp/daap_share_demo");
    if (folder.empty())
        return 1;
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    int status = 1;
    {
        bench_support::BenchClientCache bench(folder, "daap_share_demo");
        if (bench.Cache() != nullptr)
            status = serve(*bench.Cache(), songs, seconds);
    }
    std::filesystem::remove_all(folder);
    return status;
}
