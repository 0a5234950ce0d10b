// Songs fetched from a DAAP share end to end: the share hands the player's
// connection to the real content cache (ClientContent.db in the test's
// folder), the buddy is a double whose file requests the test answers, and
// every byte the player reads is checked against the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "DaapTestSupport.h"
#include "engine/ContentCacheFixture.h"

namespace http_test {
namespace {

using engine_test::FileBytes;
using engine_test::SameBytes;

constexpr unsigned int kSongId = 5;
constexpr int64_t kSongSize = 700000;
constexpr unsigned int kOtherSongId = 6;

class DaapSongFetchTest : public engine_test::ContentCacheTest {
protected:
    void SetUp() override
    {
        OpenCache();
        // The buddy's next revision brings the songs the test fetches.
        _cache->ReceivePeerServersWithState({engine_test::Reported(kBuddy, 77, 3)});
        _cache->ReceiveXFileSetDelta(
            engine_test::Delta(77, 2, 3,
                               engine_test::Adding({SongFile(kSongId, kSongSize), SongFile(kOtherSongId, kSongSize)})),
            kBuddy);
        ASSERT_EQ(_cache->GetRevisionByPeerId(_buddyId), 3u);
        StartWorker();
        // No sender given: songs go through the content cache's hand-over.
        _server = std::make_unique<HttpDaapServer>(0, _cache.get(), kBuddy, _buddyId,
                                                   std::make_shared<RecordingRegistrar>(),
                                                   HttpDaapServer::RemoteFileSender());
        ASSERT_TRUE(_server->Startup());
        HttpTestClient client(_server->Port());
        _session = "session-id=" + std::to_string(Login(client));
    }
    void TearDown() override
    {
        _server->Shutdown();
        EXPECT_TRUE(_server->WaitForShutdown());
    }

    std::string SongPath(unsigned int id) const
    {
        return "/databases/1/items/" + std::to_string(id) + ".mp3?" + _session;
    }
    // The buddy answers its last request with the file's bytes from the
    // asked offset to the end.
    bool BuddyAnswers(int64_t fileSize)
    {
        const engine_test::RecordingFileRequester::Request request = _files.Last();
        engine_test::BytesInputStream stream(FileBytes(request.offsetInBytes, fileSize), 50000);
        return _contentCache->ReceiveXResponseRawFile(kBuddy,
                                                      Answer(request, fileSize, fileSize - request.offsetInBytes),
                                                      stream);
    }
    // Whether the content cache holds the whole file (the pieces' bytes
    // are checked against it as they are read).
    bool StoredWhole(unsigned int id)
    {
        return Eventually([&] {
            const std::vector<std::pair<int64_t, int64_t>> pieces = Pieces(id);
            int64_t end = 0;
            for (const auto& [begin, pieceEnd] : pieces) {
                if (begin != end)
                    return false;
                end = pieceEnd;
            }
            return end == kSongSize;
        });
    }

    std::unique_ptr<HttpDaapServer> _server;
    std::string _session;
};

TEST_F(DaapSongFetchTest, ASongComesFromTheBuddyThenFromTheCacheByteForByte)
{
    HttpTestClient player(_server->Port());
    ASSERT_TRUE(player.Send("GET " + SongPath(kSongId) + " HTTP/1.1\r\nUser-Agent: Rhythmbox/3.4\r\n\r\n"));
    ASSERT_TRUE(_files.WaitFor(1));
    const auto request = _files.Last();
    EXPECT_EQ(request.fileId, kSongId);
    EXPECT_EQ(request.requestType, XREQUEST_TYPE_RAW);
    EXPECT_EQ(request.offsetInBytes, 0u);
    ASSERT_TRUE(BuddyAnswers(kSongSize));
    std::optional<HttpAnswer> answer = player.ReadAnswer(10000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer->Header("Content-Length"), std::to_string(kSongSize));
    EXPECT_TRUE(SameBytes(FileBytes(0, kSongSize), answer->body));
    EXPECT_TRUE(player.WaitForClose());
    ASSERT_TRUE(StoredWhole(kSongId));

    // Played again from the middle: the cache alone answers.
    HttpTestClient again(_server->Port());
    std::optional<HttpAnswer> part = Ask(again, SongPath(kSongId), "Range: bytes=123457-\r\n");
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->statusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(part->Header("Content-Range"), "bytes 123457-" + std::to_string(kSongSize - 1) + "/" +
                                                 std::to_string(kSongSize));
    EXPECT_TRUE(SameBytes(FileBytes(123457, kSongSize), part->body));
    EXPECT_EQ(_files.Requests().size(), 1u);

    const std::vector<PeerClientEvent> events = PopEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const PeerClientEvent& event) {
                                return event.type == PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED &&
                                       event.param == "Artist Album";
                            }),
              2);
}

TEST_F(DaapSongFetchTest, HostileRequestsAndAPlayerLeavingEarlyLeaveTheStoredSongIntact)
{
    {
        HttpTestClient player(_server->Port());
        ASSERT_TRUE(player.Get(SongPath(kSongId)));
        ASSERT_TRUE(_files.WaitFor(1));
        ASSERT_TRUE(BuddyAnswers(kSongSize));
        ASSERT_TRUE(player.ReadAnswer(10000).has_value());
    }
    ASSERT_TRUE(StoredWhole(kSongId));

    const struct {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"no session", "GET /databases/1/items/5.mp3 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Permission Denied"},
        {"unknown song", "GET " + SongPath(99) + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"id not a number", "GET /databases/1/items/x.mp3?" + _session + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"id past 32 bits", "GET /databases/1/items/4294967301.mp3?" + _session + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"another database", "GET /databases/2/items/5.mp3?" + _session + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"a path out of the share", "GET /databases/1/items/5.mp3/../../../ClientContent.db?" + _session +
                                        " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found"},
        {"range past the end", "GET " + SongPath(kSongId) + " HTTP/1.1\r\nRange: bytes=700000-\r\n\r\n",
         "HTTP/1.1 416 Requested Range Not Satisfiable"},
        {"negative range", "GET " + SongPath(kSongId) + " HTTP/1.1\r\nRange: bytes=-5-9\r\n\r\n", nullptr},
        {"malformed request line", "GET\r\n\r\n", "HTTP/1.0 400 Bad Request"},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        HttpTestClient client(_server->Port());
        ASSERT_TRUE(client.Send(hostile.request));
        std::optional<HttpAnswer> answer = client.ReadAnswer();
        if (hostile.status != nullptr) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->statusLine, hostile.status);
        } else if (answer.has_value()) {
            // Either refused or the whole song: never a wrong byte.
            if (answer->statusLine == "HTTP/1.1 200 OK") {
                EXPECT_TRUE(SameBytes(FileBytes(0, kSongSize), answer->body));
            } else {
                EXPECT_EQ(answer->statusLine.substr(8, 2), " 4") << answer->statusLine;
            }
        }
    }
    EXPECT_EQ(_files.Requests().size(), 1u);

    // A player leaving while the buddy's bytes are still on their way.
    {
        HttpTestClient leaving(_server->Port());
        ASSERT_TRUE(leaving.Get(SongPath(kOtherSongId)));
        ASSERT_TRUE(_files.WaitFor(2));
        leaving.Close();
    }
    (void)BuddyAnswers(kSongSize);

    // What is stored is still the songs' bytes, and a player gets them all.
    EXPECT_TRUE(StoredWhole(kSongId));
    (void)Pieces(kOtherSongId);
    HttpTestClient player(_server->Port());
    std::optional<HttpAnswer> answer = Ask(player, SongPath(kSongId));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(SameBytes(FileBytes(0, kSongSize), answer->body));
    EXPECT_EQ(_files.Requests().size(), 2u);
}

} // namespace
} // namespace http_test
