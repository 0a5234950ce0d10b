// A DAAP share of a 50k-song buddy answering the song listing a client asks
// for at first contact: /databases/1/items at the current revision with a
// long meta list. The buddy's library is loaded into a client cache in
// deltas of 256 songs (as a sync leaves it), the share runs on loopback,
// and a plain socket client asks and reads the whole answer. For comparison
// the desktop's DAAP library (libdmapsharing) then serves the same records
// from its own share (DAAPShare, in memory) to the same client.
//
//   daap_listing_bench [songs, default 50000] [runs, default 5]
//
// Prints, per run, the server's own time (its "in %d ms" log line, client
// cache query included), the time from request to last byte at the client,
// the body size and the process's page faults (fresh memory touched); then
// the peak RSS; then the client's time and body size per run against
// DAAPShare.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../engine/BenchHome.h"
#include "../engine/BuddyLibraryLoad.h"
#include "DmapShareServer.h"
#include "engine/ClientCache.h"
#include "http/HttpDaapServer.h"
#include "support/LogCapture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kDeltaSize = 256;
constexpr int kSignature = 4321;
constexpr const char* kMeta =
    "dmap.itemid,dmap.itemname,dmap.itemkind,dmap.persistentid,daap.songalbum,daap.songgrouping,"
    "daap.songartist,daap.songbitrate,daap.songbeatsperminute,daap.songcomment,daap.songcompilation,"
    "daap.songcomposer,daap.songdateadded,daap.songdatemodified,daap.songdisccount,daap.songdiscnumber,"
    "daap.songdisabled,daap.songeqpreset,daap.songformat,daap.songgenre,daap.songdescription,"
    "daap.songrelativevolume,daap.songsamplerate,daap.songsize,daap.songstarttime,daap.songstoptime,"
    "daap.songtime,daap.songtrackcount,daap.songtracknumber,daap.songuserrating,daap.songyear,"
    "daap.songdatakind,daap.songdataurl,com.apple.itunes.norm-volume";

class NoRegistrar : public ShareRegistrar {
public:
    std::unique_ptr<ShareRegistration> Register(const DaapShareRecord&) override { return nullptr; }
};

// The body of an answer in chunked transfer coding; false when incomplete.
bool unchunk(const std::string& received, size_t bodyStart, std::string& body)
{
    size_t position = bodyStart;
    while (true) {
        size_t lineEnd = received.find("\r\n", position);
        if (lineEnd == std::string::npos)
            return false;
        const size_t size = std::strtoul(received.c_str() + position, nullptr, 16);
        if (size == 0)
            return true;
        if (received.size() < lineEnd + 2 + size + 2)
            return false;
        body.append(received, lineEnd + 2, size);
        position = lineEnd + 2 + size + 2;
    }
}

// One GET on a new connection; false when no whole answer came. Reads a
// Content-Length body or a chunked one.
bool fetch(int port, const std::string& path, std::string& body)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(s);
        return false;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nClient-DAAP-Version: 3.0\r\n\r\n";
    if (send(s, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        close(s);
        return false;
    }
    std::string received;
    std::vector<char> buffer(1 << 16);
    long bodySize = -1;
    bool chunked = false;
    size_t headEnd = std::string::npos;
    bool complete = false;
    while (!complete) {
        ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        received.append(buffer.data(), static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            const std::string head = received.substr(0, headEnd);
            size_t at = head.find("Content-Length: ");
            bodySize = at == std::string::npos ? -1 : std::atol(head.c_str() + at + 16);
            chunked = head.find("Transfer-Encoding: chunked") != std::string::npos;
            headEnd += 4;
        }
        if (headEnd == std::string::npos)
            continue;
        if (chunked) {
            // Only the end of the last chunk is looked for on every read.
            complete = received.size() >= headEnd + 5 && received.compare(received.size() - 5, 5, "0\r\n\r\n") == 0;
        } else {
            complete = bodySize >= 0 && received.size() >= headEnd + static_cast<size_t>(bodySize);
        }
    }
    close(s);
    if (!complete)
        return false;
    body.clear();
    if (chunked)
        return unchunk(received, headEnd, body);
    body = received.substr(headEnd, static_cast<size_t>(bodySize));
    return true;
}

// The session id of a new login (mlog{ mstt, mlid }), 0 when none came.
uint32_t login(int port)
{
    std::string answer;
    if (!fetch(port, "/login", answer) || answer.size() < 32 || answer.compare(20, 4, "mlid") != 0)
        return 0;
    uint32_t session = 0;
    for (size_t i = 28; i < 32; ++i)
        session = (session << 8) | static_cast<unsigned char>(answer[i]);
    return session;
}

// The bench's songs served by the desktop's DAAP library from its own share.
DmapShareServer* startDaapShare(long songs)
{
    std::vector<XFile> files;
    std::vector<std::string> locations;
    for (long i = 0; i < songs; ++i) {
        files.push_back(bench_support::songOf(i));
        locations.push_back("file:///music/" + files.back().displayName);
    }
    std::vector<DmapShareSong> records;
    for (size_t i = 0; i < files.size(); ++i) {
        const XMusic& music = files[i].music;
        records.push_back({files[i].id, music.name.c_str(), music.artist.c_str(), music.album.c_str(),
                           music.genre.c_str(), locations[i].c_str(), music.tracknumber,
                           static_cast<int>(music.time / 1000), music.bitrate, files[i].size});
    }
    return dmap_share_server_start("Bench", records.data(), records.size());
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Our share of the songs: the server's and the client's times per run, then
// the peak RSS; 0 when every run got its whole answer.
int timeOurShare(ClientCache& cache, long songs, int runs)
{
    const Peer buddy("Bench", "Library");
    const unsigned int revision = bench_support::load(cache, buddy, songs, kDeltaSize, kSignature, 0);
    const int peerId = cache.GetPeerServerIdByName(buddy);
    std::printf("%ld songs loaded in revisions up to %u\n", songs, revision);

    HttpDaapServer server(0, &cache, buddy, peerId, std::make_shared<NoRegistrar>(),
                          HttpDaapServer::RemoteFileSender());
    if (!server.Startup())
        return 1;
    int status = 0;
    const uint32_t session = login(server.Port());
    const std::string path = "/databases/1/items?session-id=" + std::to_string(session) +
                             "&revision-number=" + std::to_string(revision) + "&delta=0&type=music&meta=" + kMeta;
    tpn_test::LogCapture log;
    for (int run = 0; session != 0 && run < runs; ++run) {
        log.Clear();
        std::string body;
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        Clock::time_point start = Clock::now();
        if (!fetch(server.Port(), path, body)) {
            status = 1;
            break;
        }
        double clientMs = millisecondsSince(start);
        int serverMs = -1;
        for (const std::string& line : log.Messages()) {
            size_t at = line.find("DAAP end sendDatabase (adbs)");
            if (at != std::string::npos)
                serverMs = std::atoi(line.c_str() + line.rfind(" in ") + 4);
        }
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        std::printf("run %d: server %d ms (adbs, cache query included), client %.1f ms request to last byte, "
                    "body %zu bytes, %ld page faults\n",
                    run + 1, serverMs, clientMs, body.size(), after.ru_minflt - before.ru_minflt);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS %.1f MB\n", usage.ru_maxrss / 1024.0);
    server.Shutdown();
    (void)server.WaitForShutdown();
    return session != 0 ? status : 1;
}

// The same songs served by the desktop's DAAP library: the client's time
// per run; 0 when every run got its whole answer.
int timeDaapShare(long songs, int runs)
{
    DmapShareServer* share = startDaapShare(songs);
    const int port = share != nullptr ? dmap_share_server_port(share) : -1;
    const uint32_t session = port > 0 ? login(port) : 0;
    int status = 0;
    if (session == 0) {
        std::fprintf(stderr, "DAAPShare did not start or log in\n");
        status = 1;
    }
    const std::string path = "/databases/1/items?session-id=" + std::to_string(session) +
                             "&revision-number=1&delta=0&type=music&meta=" + kMeta;
    for (int run = 0; status == 0 && run < runs; ++run) {
        std::string body;
        Clock::time_point start = Clock::now();
        if (!fetch(port, path, body)) {
            status = 1;
            break;
        }
        std::printf("DAAPShare run %d: client %.1f ms request to last byte, body %zu bytes\n", run + 1,
                    millisecondsSince(start), body.size());
    }
    if (share != nullptr)
        dmap_share_server_stop(share);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const long songs = argc > 1 ? std::atol(argv[1]) : 50000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (songs <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: daap_listing_bench [songs] [runs]\n");
        return 2;
    }
    const std::string folder = prepareBenchHome(0, argv, 1, "/tmp/daap_listing_bench");
    if (folder.empty())
        return 1;
    int status = 0;
    {
        bench_support::BenchClientCache bench(folder, "daap_listing_bench");
        status = bench.Cache() != nullptr ? timeOurShare(*bench.Cache(), songs, runs) : 1;
    }
    if (status == 0)
        status = timeDaapShare(songs, runs);
    std::filesystem::remove_all(folder);
    return status;
}
