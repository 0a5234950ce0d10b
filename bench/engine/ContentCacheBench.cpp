// The content cache's transfers to a local player, with the clean-up
// running: time to the first audio byte of a song served whole from the
// cache and of one streamed from the buddy (a stand-in that answers every
// request at once on a thread of its own), and bytes per second to a local
// socket.
//
//   content_cache_bench [runs, default 40] [folder, default: a new one in
//                        the current directory]
//
// The cache's clock runs 60 times faster than the wall clock, so the
// clean-up ticks (every 15 s of that clock) run several times a second
// over a cache filled beyond its policy thresholds with pieces nobody read
// for a year. Goals are printed beside the figures, never enforced.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchHome.h"
#include "config/PeerConfigManager.h"
#include "engine/ClientCache.h"
#include "engine/ClientContentCache.h"
#include "engine/ClientEventSink.h"
#include "foundation/InputStreamInterface.h"
#include "foundation/TpnLog.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSignature = 4321;
constexpr int64_t kSongSize = 5 * 1048576;
constexpr const char* kHead = "HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\nConnection: Close\r\n\r\n";

unsigned char fileByte(int64_t position)
{
    return static_cast<unsigned char>((position * 131 + (position >> 9)) & 0xff);
}

// Sixty seconds of the cache's time pass in one real second.
class FastClock : public WallClock {
public:
    int64_t Now() const override
    {
        return 1700000000 + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - _start).count() * 60 /
                                1000;
    }

private:
    Clock::time_point _start = Clock::now();
};

class NoDeltas : public DatabaseUpdateRequester {
public:
    bool RequestFileDatabaseUpdate(const Peer&, unsigned int) override { return true; }
};

class StringStream : public InputStreamInterface {
public:
    StringStream(int64_t begin, int64_t end) : _position(begin), _end(end) {}
    [[nodiscard]] int ReadRaw(unsigned char* buffer, int size) override
    {
        const int count = static_cast<int>(std::min<int64_t>(size, std::min<int64_t>(65536, _end - _position)));
        for (int i = 0; i < count; ++i)
            buffer[i] = fileByte(_position + i);
        _position += count;
        return count;
    }

private:
    int64_t _position;
    int64_t _end;
};

// The buddy: answers every raw request at once, on a thread of its own.
class AnsweringBuddy : public FileRequester {
public:
    ClientContentCache* cache = nullptr;
    Peer peer;

    bool RequestFile(const Peer&, const XRequestFile& request) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        XResponseFile response;
        response.requestId = request.requestId;
        response.fileId = request.fileId;
        response.fileSize = kSongSize;
        response.offsetInBytes = request.offsetInBytes;
        response.length = static_cast<unsigned int>(kSongSize - request.offsetInBytes);
        _answers.emplace_back([this, response] {
            StringStream stream(response.offsetInBytes, kSongSize);
            (void)cache->ReceiveXResponseRawFile(peer, response, stream);
        });
        return true;
    }
    bool RequestFileWithProfile(const Peer&, const XRequestFileWithProfile&) override { return false; }
    void Join()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (std::thread& answer : _answers)
            answer.join();
        _answers.clear();
    }

private:
    std::mutex _mutex;
    std::vector<std::thread> _answers;
};

// A loopback connection: the cache gets one end, the bench reads the other.
struct Connection {
    int sender = -1;
    int player = -1;

    Connection()
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        player = socket(AF_INET, SOCK_STREAM, 0);
        connect(player, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        sender = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~Connection() { close(player); }
};

struct Run {
    double firstByteMs = 0;
    double seconds = 0;
    int64_t bytes = 0;
    bool exact = true;
};

// Starts a transfer and reads it to the end: when the first byte of the
// file arrived, how long the whole took, whether every byte was right.
Run play(ClientContentCache& cache, int peerId, const Peer& peer, unsigned int remoteId)
{
    Run run;
    Connection connection;
    XFile file;
    file.id = remoteId;
    file.size = kSongSize;
    file.isMusic = true;
    const Clock::time_point start = Clock::now();
    if (!cache.AsyncWriteXFileToSocket(connection.sender, kHead, peer, peerId, file, XREQUEST_TYPE_RAW, 0, 0)) {
        close(connection.sender);
        run.exact = false;
        return run;
    }
    const size_t headSize = std::strlen(kHead);
    std::vector<unsigned char> buffer(262144);
    size_t received = 0;
    for (;;) {
        ssize_t got = recv(connection.player, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            const size_t at = received + static_cast<size_t>(i);
            if (at >= headSize && buffer[static_cast<size_t>(i)] != fileByte(static_cast<int64_t>(at - headSize)))
                run.exact = false;
        }
        if (received <= headSize && received + static_cast<size_t>(got) > headSize)
            run.firstByteMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        received += static_cast<size_t>(got);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.bytes = static_cast<int64_t>(received) - static_cast<int64_t>(headSize);
    run.exact = run.exact && run.bytes == kSongSize;
    return run;
}

void summarise(const char* what, std::vector<Run> runs, const char* goal)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.firstByteMs < b.firstByteMs; });
    double bytes = 0;
    double seconds = 0;
    int exact = 0;
    for (const Run& run : runs) {
        bytes += static_cast<double>(run.bytes);
        seconds += run.seconds;
        exact += run.exact ? 1 : 0;
    }
    std::printf("%-30s first audio byte: median %7.2f ms, max %7.2f ms %s\n", what,
                runs[runs.size() / 2].firstByteMs, runs.back().firstByteMs, goal);
    std::printf("%-30s whole song: %7.1f MB/s to the local socket, %d of %zu byte-exact\n", what,
                bytes / seconds / 1048576.0, exact, runs.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: content_cache_bench [runs] [folder]\n");
        return 2;
    }
    const std::string folder = prepareBenchHome(argc, argv, 2, "content_cache_bench");
    if (folder.empty())
        return 1;
    PeerConfigManager config;
    const char* configArgv[] = {"content_cache_bench"};
    if (!config.Initialize(1, configArgv))
        return 1;
    TheConfig = &config;
    tpn_set_log_level(TPN_ERROR);
    ClientEventSink sink;
    TheClientEventSink = &sink;

    FastClock clock;
    NoDeltas deltas;
    AnsweringBuddy buddy;
    buddy.peer = Peer("Buddy", "Home");
    ClientContentCache* content = nullptr;
    // 64 MiB of cache: the aged filler below puts it above 60 %.
    ClientCache cache(
        &deltas, TpnFilePath::FromNative(folder),
        [&](ClientCache& owner, const TpnFilePath& databaseFolder, unsigned int) {
            auto made = std::make_unique<ClientContentCache>(&buddy, owner, databaseFolder, 64, clock);
            content = made.get();
            return std::unique_ptr<ClientContentCacheBase>(std::move(made));
        },
        clock);
    if (!cache.Initialize()) {
        std::fprintf(stderr, "cannot create the databases in %s\n", folder.c_str());
        return 1;
    }
    buddy.cache = content;
    auto report = [&] {
        PeerWithState entry;
        entry.peer = buddy.peer;
        entry.peerState.databaseSignature = kSignature;
        entry.peerState.databaseRevision = 2;
        cache.ReceivePeerServersWithState({entry});
    };
    report();
    auto delta = std::make_unique<XFileSetDelta>();
    delta->databaseSignature = kSignature;
    delta->fromRevision = 0;
    delta->toRevision = 2;
    delta->addedFiles = new std::vector<XFile>(1);
    delta->addedFiles->front().id = 1;
    delta->addedFiles->front().displayName = "song.mp3";
    cache.ReceiveXFileSetDelta(std::move(delta), buddy.peer);
    const int peerId = cache.GetPeerServerIdByName(buddy.peer);
    if (!cache.IsPeerServerOnline(buddy.peer)) {
        std::fprintf(stderr, "the buddy is not online (peer id %d, revision %u)\n", peerId,
                     cache.GetRevisionByPeerId(peerId));
        return 1;
    }

    // The cached song, and 40 MiB of filler in 128 KiB pieces past the
    // first KiB of their files, last read a year ago.
    auto store = [&](unsigned int remoteId, int64_t fileSize, int64_t offset, int size) {
        auto piece = std::make_unique<CacheWriteRequest>();
        piece->_peerId = peerId;
        piece->_remoteId = remoteId;
        piece->_fileSize = fileSize;
        piece->_offset = offset;
        piece->_size = size;
        piece->_data = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i)
            piece->_data[static_cast<size_t>(i)] = fileByte(offset + i);
        while (!content->queueOrDropWriteRequest(std::move(piece)))
            return false;
        while (content->processWriteRequest()) {
        }
        return true;
    };
    for (int64_t offset = 0; offset < kSongSize; offset += 131072)
        store(1, kSongSize, offset, 131072);
    for (unsigned int filler = 0; filler < 320; ++filler)
        store(1000 + filler / 8, 8 * 1048576, 1048576 + (filler % 8) * 131072, 131072);
    {
        sqlite3* db = nullptr;
        sqlite3_open((folder + "/ClientContent.db").c_str(), &db);
        sqlite3_exec(db, "update SEGMENTS set DateUsed = DateUsed - 400 * 86400 where RemoteId >= 1000", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const uint64_t kBytesBefore = content->GetCacheKBytes();
    if (!content->Startup()) {
        std::fprintf(stderr, "cannot start the content cache\n");
        return 1;
    }
    // The connection server reports the buddy every 200 ms (12 s of the cache's time).
    std::atomic<bool> reporting{true};
    std::thread reporter([&] {
        while (reporting.load()) {
            report();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    std::printf("content cache bench: %d runs of a %lld-byte song, cache %llu KiB of 64 MiB at the start\n", runs,
                static_cast<long long>(kSongSize), static_cast<unsigned long long>(kBytesBefore));
    std::vector<Run> cached;
    std::vector<Run> streamed;
    for (int i = 0; i < runs; ++i) {
        report();
        cached.push_back(play(*content, peerId, buddy.peer, 1));
        // A song nobody asked for yet: every byte comes from the buddy.
        streamed.push_back(play(*content, peerId, buddy.peer, 100000 + static_cast<unsigned int>(i)));
        buddy.Join();
    }
    summarise("fully cached", cached, "(goal <= 50 ms)");
    summarise("streamed from the buddy", streamed, "");
    std::printf("cache after the runs: %llu KiB (the clean-up removed aged pieces meanwhile)\n",
                static_cast<unsigned long long>(content->GetCacheKBytes()));

    reporting = false;
    reporter.join();
    content->Shutdown();
    content->WaitForShutdown();
    TheClientEventSink = nullptr;
    TheConfig = nullptr;
    return 0;
}
