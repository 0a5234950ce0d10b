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

#include "config/PeerConfigManager.h"
#include "engine/BuddyLibraryLoad.h"
#include "engine/ClientCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/TpnLog.h"
#include "http/HttpDaapServer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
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
    char folderTemplate[] = "/tmp/daap_share_demo.XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "WINEPREFIX"})
        setenv(name, (folder + "/" + name).c_str(), 1);
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    PeerConfigManager config;
    const char* configArgv[] = {"daap_share_demo"};
    if (!config.Initialize(1, configArgv))
        return 1;
    TheConfig = &config;
    tpn_set_log_level(TPN_ERROR);
    ClientEventSink sink;
    TheClientEventSink = &sink;
    bench_support::NoRequests requests;
    int status = 0;
    {
        ClientCache cache(&requests, TpnFilePath::FromNative(folder),
                          [](ClientCache&, const TpnFilePath&, unsigned int) {
                              return std::unique_ptr<ClientContentCacheBase>(new bench_support::NoContentCache());
                          });
        if (!cache.Initialize())
            return 1;
        const Peer buddy("Demo", "Library");
        bench_support::load(cache, buddy, songs, 256, 1234, 50);
        HttpDaapServer server(0, &cache, buddy, cache.GetPeerServerIdByName(buddy), makeDnssdShareRegistrar(),
                              HttpDaapServer::RemoteFileSender());
        if (server.Startup()) {
            std::printf("serving %ld songs on port %d\n", songs, server.Port());
            std::fflush(stdout);
            for (long tick = 0; tick < seconds * 10 && !stopRequested; ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            server.Shutdown();
            (void)server.WaitForShutdown();
        } else {
            status = 1;
        }
    }
    TheClientEventSink = nullptr;
    TheConfig = nullptr;
    std::filesystem::remove_all(folder);
    return status;
}
