// Many clients on one share at once, over 127.0.0.1 with the real client
// cache: slow connections beyond the bound on connections, and clients that
// ask for a large listing and read nothing. The waits and the memory are
// printed for the record; the tests judge deliveries and closures.
#include "DaapTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "support/LogCapture.h"

namespace http_test {
namespace {

using engine_test::Song;
using tpn_test::LogCapture;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator counts the blocks in use (freed blocks waiting
// in quarantine excluded).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
size_t HeapInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}
#else
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

// What the resident set may grow by beyond the memory in use under the
// sanitizer the test was built with: the thread checker shadows every byte
// written several times over; the address checker keeps freed blocks in a
// quarantine of up to 256 MiB.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kResidentCost = 5;
constexpr size_t kResidentReserve = 0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr size_t kResidentCost = 2;
constexpr size_t kResidentReserve = size_t{256} * 1024 * 1024;
#else
constexpr size_t kResidentCost = 1;
constexpr size_t kResidentReserve = 0;
#endif

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The resident set of this process, from procfs.
size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The highest resident set and heap in use seen while it runs, sampled
// every 5 ms.
class MemoryPeaks {
public:
    MemoryPeaks() : _thread([this] { Run(); }) {}
    ~MemoryPeaks() { Stop(); }
    void Stop()
    {
        _done = true;
        if (_thread.joinable())
            _thread.join();
    }
    size_t Resident() const { return _resident; }
    size_t Heap() const { return _heap; }

private:
    void Run()
    {
        while (!_done) {
            _resident = std::max(_resident.load(), ResidentBytes());
            _heap = std::max(_heap.load(), HeapInUse());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> _done{false};
    std::atomic<size_t> _resident{0};
    std::atomic<size_t> _heap{0};
    std::thread _thread;
};

// Waits for the first line of an answer; false when none comes within
// `limitMs` or the connection ends first.
bool StatusLineArrives(HttpTestClient& client, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (client.Unread().find("\r\n") == std::string::npos) {
        const size_t before = client.Unread().size();
        if (std::chrono::steady_clock::now() > deadline || (client.Receives(100) && client.Unread().size() == before))
            return false;
    }
    return true;
}

class DaapManyClientsTest : public DaapServerTest {};

TEST_F(DaapManyClientsTest, ThreeHundredSlowClientsHoldUpNoAnswer)
{
    constexpr int kSlowClients = 300;
    constexpr int kAnswers = 200;
    // Both ends of every connection are in this process.
    ASSERT_TRUE(RaiseOpenFileLimit(4 * kSlowClients));
    std::vector<XFile> songs;
    for (unsigned int id = 1; id <= 50; ++id)
        songs.push_back(Song(id, "Song " + std::to_string(id)));
    Grow(0, 2, songs);
    StartServer();
    Tricklers tricklers(_server->Port(), kSlowClients);
    ASSERT_TRUE(Eventually([&] { return tricklers.Connections() >= kSlowClients; }, 20000));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the bound is reached and held

    HttpTestClient client(_server->Port());
    const std::string paths[] = {"/server-info", "/databases/1/items?meta=dmap.itemid,dmap.itemname&" + Session(),
                                 "/databases/1/containers?" + Session()};
    std::vector<int64_t> waits;
    for (int i = 0; i < kAnswers; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<HttpAnswer> answer = Ask(client, paths[i % 3]);
        ASSERT_TRUE(answer) << "answer " << i;
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
        waits.push_back(MillisecondsSince(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(waits.begin(), waits.end());
    std::cout << kAnswers << " answers beside " << kSlowClients << " slow connections (" << tricklers.Connections()
              << " opened in all): waits median " << waits[waits.size() / 2] << " ms, 99th percentile "
              << waits[waits.size() * 99 / 100] << " ms, longest " << waits.back() << " ms" << std::endl;
}

TEST_F(DaapManyClientsTest, AtTheBoundTheOldestConnectionWithoutAHeadIsClosed)
{
    LogCapture log;
    const size_t bound = HttpCore::Limits().maxClients;
    ASSERT_TRUE(RaiseOpenFileLimit(4 * bound));
    Grow(0, 2, {Song(1, "One")});
    StartServer();
    // The fixture's client, connected first, waits for the next revision:
    // a subscriber keeps its place.
    ASSERT_TRUE(_client->Send("GET /update?revision-number=2&" + Session() + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("subscribing for revision") == 1; }));
    HttpTestClient oldest(_server->Port());
    ASSERT_TRUE(oldest.Send("GET /server-info HT"));
    std::vector<std::unique_ptr<HttpTestClient>> others;
    while (others.size() + 2 < bound)
        others.push_back(std::make_unique<HttpTestClient>(_server->Port()));
    // Answered once every connection before it was accepted.
    ASSERT_TRUE(Ask(*others.back(), "/server-info"));
    EXPECT_EQ(0u, log.CountContaining("closed at the bound"));

    HttpTestClient newcomer(_server->Port());
    std::optional<HttpAnswer> answer = Ask(newcomer, "/server-info");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(oldest.WaitForClose());
    EXPECT_EQ(1u, log.CountContaining("closed the connection that waited longest for a request head"));
    EXPECT_FALSE(others.front()->Receives(100));
    Grow(2, 3, {Song(2, "Two")});
    answer = _client->ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ParseDmap(answer->body).Find("musr")->Number(), 3u);
}

TEST_F(DaapManyClientsTest, ClientsThatReadNoListingHoldTheBoundAndAreDropped)
{
    constexpr int kReaders = 100;
    constexpr unsigned int kSongs = 2000;
    LogCapture log;
    // The time limit as a running peer has it: the held listings are built
    // one after the other, and none is to be dropped before every reader
    // has its answer.
    HttpCore::Limits limits;
    limits.maxPendingOutput = 16 * 1024 * 1024;
    ASSERT_TRUE(RaiseOpenFileLimit(4 * kReaders));
    // Long texts make a large listing out of a library the test can build
    // quickly: more than a connection's socket buffers take.
    std::vector<XFile> songs;
    for (unsigned int id = 1; id <= kSongs; ++id) {
        XFile song = Song(id, "Song " + std::to_string(id) + std::string(200, 'n'));
        song.music.comment = std::string(1600, 'c');
        song.music.description = std::string(1600, 'd');
        songs.push_back(song);
    }
    Grow(0, 2, songs);
    StartServer(limits);
    const std::string listing = "/databases/1/items?meta=dmap.itemid,dmap.itemname,daap.songcomment,"
                                "daap.songdescription,daap.songalbum,daap.songartist&revision-number=2&" +
                                Session();
    // Building it takes seconds under the sanitizers.
    const auto fetch = [&](HttpTestClient& client) {
        return client.Send("GET " + listing + " HTTP/1.1\r\n\r\n") ? client.ReadAnswer(60000) : std::nullopt;
    };
    std::optional<HttpAnswer> whole = fetch(*_client);
    ASSERT_TRUE(whole);
    const size_t listingSize = whole->body.size();
    ASSERT_GT(listingSize, size_t{6} * 1024 * 1024);
    whole.reset();

    const size_t residentBefore = ResidentBytes();
    const size_t heapBefore = HeapInUse();
    MemoryPeaks peaks;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<HttpTestClient>> readers;
    for (int i = 0; i < kReaders; ++i) {
        // Receive buffers that do not grow: what the client does not read
        // stays with the server.
        readers.push_back(std::make_unique<HttpTestClient>(_server->Port(), "127.0.0.1", 65536));
        ASSERT_TRUE(readers.back()->Send("GET " + listing + " HTTP/1.1\r\n\r\n"));
    }
    // Each one gets the head of its listing, or 503 and the close.
    std::vector<HttpTestClient*> held;
    int refused = 0;
    for (const std::unique_ptr<HttpTestClient>& reader : readers) {
        ASSERT_TRUE(StatusLineArrives(*reader, 30000));
        const std::string statusLine = reader->Unread().substr(0, reader->Unread().find("\r\n"));
        if (statusLine == "HTTP/1.1 200 OK") {
            held.push_back(reader.get());
        } else {
            EXPECT_EQ(statusLine, "HTTP/1.1 503 Service Unavailable");
            EXPECT_TRUE(reader->WaitForClose());
            ++refused;
        }
    }
    const int64_t answeredMs = MillisecondsSince(start);
    EXPECT_FALSE(held.empty());
    EXPECT_LE(held.size(), limits.maxPendingOutput / listingSize + 1);
    EXPECT_EQ(kReaders, static_cast<int>(held.size()) + refused);

    // Others are served meanwhile; a listing waits for room.
    HttpTestClient other(_server->Port());
    auto asked = std::chrono::steady_clock::now();
    std::optional<HttpAnswer> info = Ask(other, "/server-info");
    const int64_t infoMs = MillisecondsSince(asked);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->statusLine, "HTTP/1.1 200 OK");
    std::optional<HttpAnswer> full = Ask(other, listing);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->statusLine, "HTTP/1.1 503 Service Unavailable");

    // Dropped once their output has stood still for the limit.
    ASSERT_TRUE(Eventually([&] { return log.CountContaining("that takes no output") == held.size(); },
                           static_cast<int>(limits.stalledOutputMs) * 2));
    const int64_t droppedMs = MillisecondsSince(start);
    peaks.Stop();
    for (HttpTestClient* reader : held)
        EXPECT_TRUE(reader->WaitForClose());
    HttpTestClient after(_server->Port());
    whole = fetch(after);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(whole->body.size(), listingSize);

    const size_t resident = peaks.Resident() > residentBefore ? peaks.Resident() - residentBefore : 0;
    const size_t heap = peaks.Heap() > heapBefore ? peaks.Heap() - heapBefore : 0;
    std::cout << kReaders << " clients asking for a listing of " << listingSize << " bytes and reading nothing: "
              << held.size() << " answered, " << refused << " refused (503) within " << answeredMs
              << " ms; /server-info meanwhile in " << infoMs << " ms; the answered ones dropped " << droppedMs
              << " ms after they asked; bound " << limits.maxPendingOutput / 1024 << " KiB; resident set "
              << residentBefore / 1024 << " KiB before, " << peaks.Resident() / 1024 << " KiB at the highest ("
              << resident / 1024 << " KiB more); heap in use at most " << heap / 1024 << " KiB more" << std::endl;
    // The bound, the listing being built and its copy on the way out.
    const size_t allowed = limits.maxPendingOutput + 2 * listingSize;
    EXPECT_LT(heap, allowed + size_t{16} * 1024 * 1024);
    EXPECT_LT(resident, kResidentCost * allowed + kResidentReserve + size_t{64} * 1024 * 1024);
}

} // namespace
} // namespace http_test
