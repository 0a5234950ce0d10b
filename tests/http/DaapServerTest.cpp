// A buddy's DAAP share over loopback: server information, sessions, update
// stepping and parked updates, and requests no share can answer.
#include "DaapTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "support/LogCapture.h"

namespace http_test {
namespace {

using engine_test::Song;

// Builds count songs with consecutive ids from firstId, each titled "Song <id>"; Songs(100, 10)
// gives ids 100..109, and a count of 0 gives an empty vector.
std::vector<XFile> Songs(unsigned int firstId, unsigned int count)
{
    std::vector<XFile> songs;
    for (unsigned int id = firstId; id < firstId + count; ++id)
        songs.push_back(Song(id, "Song " + std::to_string(id)));
    return songs;
}

TEST_F(DaapServerTest, ServerInfoAnswersTheVersionsTheClientSpeaks)
{
    Grow(0, 2, Songs(1, 2));
    StartServer();
    struct Case {
        std::string header;
        std::string mpro;
        std::string apro;
    };
    // The expected mpro and apro values are built with an explicit length of 4 because the
    // literals hold NUL bytes, which would otherwise end each string at its first byte; the
    // empty-header case must answer the same as the 3.0 case.
    for (const Case& c : std::vector<Case>{{"Client-DAAP-Version: 3.0\r\n", std::string("\0\2\0\2", 4),
                                            std::string("\0\3\0\2", 4)},
                                           {"Client-DAAP-Version: 2.0\r\n", std::string("\0\1\0\0", 4),
                                            std::string("\0\2\0\0", 4)},
                                           {"", std::string("\0\2\0\2", 4), std::string("\0\3\0\2", 4)}}) {
        std::optional<HttpAnswer> answer = Ask(*_client, "/server-info", c.header);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->Header("Content-Type"), "application/x-dmap-tagged");
        DmapNode info = ParseDmap(answer->body);
        ASSERT_EQ(info.code, "msrv");
        EXPECT_EQ(info.Find("mpro")->value, c.mpro) << c.header;
        EXPECT_EQ(info.Find("apro")->value, c.apro) << c.header;
        EXPECT_EQ(info.Find("minm")->value, "Alice - Home");
        EXPECT_EQ(info.Find("mstm")->Number(), 1800u);
    }
    // Content codes need no session and never change.
    std::optional<HttpAnswer> codes = Ask(*_client, "/content-codes", "Accept-Encoding: gzip\r\n");
    ASSERT_TRUE(codes.has_value());
    // The body size is fixed for every request, and although the request sends Accept-Encoding:
    // gzip, the answer must come back uncompressed.
    EXPECT_EQ(codes->body.size(), 4767u);
    EXPECT_FALSE(codes->Header("Content-Encoding").has_value());
}

// Two logins on separate connections must yield two distinct, nonzero session ids, so that ending
// one can be checked against the other.
TEST_F(DaapServerTest, ALogoutEndsOnlyItsOwnSession)
{
    Grow(0, 2, Songs(1, 2));
    StartServer();
    HttpTestClient other(_server->Port());
    uint32_t otherSession = Login(other);
    EXPECT_NE(_session, 0u);
    EXPECT_NE(otherSession, 0u);
    EXPECT_NE(_session, otherSession);

    std::optional<HttpAnswer> logout = Ask(*_client, "/logout?" + Session());
    ASSERT_TRUE(logout.has_value());
    EXPECT_EQ(logout->statusLine, "HTTP/1.1 204 No Content");
    EXPECT_TRUE(logout->body.empty());
    // Once logged out, the id is refused for every request, including a second logout.
    EXPECT_EQ(Ask(*_client, "/logout?" + Session())->statusLine, "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(Ask(*_client, "/update?revision-number=1&" + Session())->statusLine, "HTTP/1.1 403 Permission Denied");

    std::optional<HttpAnswer> stillIn =
        Ask(other, "/update?revision-number=1&session-id=" + std::to_string(otherSession));
    ASSERT_TRUE(stillIn.has_value());
    // The other session still gets an answer at the share's current revision, which Grow(0, 2,
    // ...) set to 2.
    EXPECT_EQ(ParseDmap(stillIn->body).Find("musr")->Number(), 2u);
}

TEST_F(DaapServerTest, UpdatesStepThroughTheRevisionsAFewSongsAtATime)
{
    // Revision 2 holds 10 songs, 3 and 5..9 add ten each, 4 adds 200, 10 adds one.
    Grow(0, 2, Songs(1, 10));
    Grow(2, 3, Songs(100, 10));
    Grow(3, 4, Songs(1000, 200));
    unsigned int id = 2000;
    for (unsigned int revision = 5; revision <= 9; ++revision, id += 10)
        Grow(revision - 1, revision, Songs(id, 10));
    Grow(9, 10, Songs(3000, 1));
    StartServer();
    struct Case {
        unsigned int asked;
        unsigned int expected;
    };
    // From 3 the first step is 4 alone (200 songs); from 4 the songs of 5..9
    // fit one step; from 9 the last one; a client at 0 or 1 gets it all.
    for (const Case& c : std::vector<Case>{{3, 4}, {4, 9}, {9, 10}, {1, 10}, {0, 10}}) {
        std::optional<HttpAnswer> answer =
            Ask(*_client, "/update?revision-number=" + std::to_string(c.asked) + "&delta=0&" + Session());
        ASSERT_TRUE(answer.has_value()) << c.asked;
        DmapNode update = ParseDmap(answer->body);
        EXPECT_EQ(update.code, "mupd");
        EXPECT_EQ(update.Find("musr")->Number(), c.expected) << "asked from " << c.asked;
    }
}

// With the share at revision 1, a client starting from 0 is answered with 1.
TEST_F(DaapServerTest, UpdateFromZeroWithRevisionOneAnswersOne)
{
    Grow(0, 1, Songs(1, 1));
    StartServer();
    EXPECT_EQ(ParseDmap(Ask(*_client, "/update?revision-number=0&" + Session())->body).Find("musr")->Number(), 1u);
}

TEST_F(DaapServerTest, AParkedUpdateGetsOneWholeAnswerOfItsOwnWhenTheRevisionRises)
{
    Grow(0, 200, Songs(1, 5));
    StartServer();
    // First contact: the whole current revision at once.
    EXPECT_EQ(ParseDmap(Ask(*_client, "/update?revision-number=1&" + Session())->body).Find("musr")->Number(),
              200u);
    // Sent without reading the answer, so the request stays outstanding; it asks from 200, which
    // is already the current revision, so the server has nothing newer to give.
    ASSERT_TRUE(_client->Send("GET /update?revision-number=200&" + Session() + " HTTP/1.1\r\n\r\n"));
    // No bytes arrive within the wait, so the server is holding the request rather than answering
    // it.
    EXPECT_FALSE(_client->Receives(400)) << "parked until the revision rises";

    // Another connection's request (HTTP/1.0, closing) comes in between.
    HttpTestClient other(_server->Port());
    // A short-lived connection is opened and closed while the first request is held, to check that
    // it does not disturb the held request.
    ASSERT_TRUE(other.Send("GET /server-info HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(other.ReadAnswer().has_value());

    // Raising the revision from 200 to 201 is what releases the held request.
    Grow(200, 201, Songs(500, 1));
    std::optional<HttpAnswer> pushed = _client->ReadAnswer();
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(pushed->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(pushed->Header("Content-Type"), "application/x-dmap-tagged");
    // After the pushed answer the connection stays open for further requests.
    EXPECT_EQ(pushed->Header("Connection"), "Keep-Alive");
    EXPECT_EQ(ParseDmap(pushed->body).Find("musr")->Number(), 201u);

    // Nothing more on the connection, even as the revision keeps rising ...
    Grow(201, 202, Songs(600, 1));
    // A held request is answered only once, so the rise to 202 sends nothing on this connection.
    EXPECT_FALSE(_client->Receives(600));
    // ... and it serves the next request as usual.
    EXPECT_EQ(Ask(*_client, "/server-info")->statusLine, "HTTP/1.1 200 OK");
}

// A buddy catching up, answering from a thread of his own as a client
// processor hands answers over: from revision R, ten songs more up to R + 1,
// with more to come until kLast.
class CatchingUpBuddy : public DatabaseUpdateRequester {
public:
    // Revision r of the share holds r * 10 songs; the delta from 29 is the only one with
    // hasMoreDelta false, because 29 + 1 < 30 fails.
    static constexpr unsigned int kLast = 30;
    static constexpr unsigned int kSongsPerRevision = 10;

    CatchingUpBuddy(const Peer& peer, int signature) : _peer(peer), _signature(signature) {}
    // _stop is set under the mutex so the waiting predicate cannot miss it; requests still queued
    // at that point are dropped, and join waits for any delta already in flight.
    ~CatchingUpBuddy() override
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _asked.notify_all();
        _thread.join();
    }
    // Only queues the revision and wakes the thread; it returns true without delivering anything,
    // so the caller is never blocked by the delta, which comes later from _thread.
    bool RequestFileDatabaseUpdate(const Peer&, unsigned int fromRevision) override
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _requests.push_back(fromRevision);
        }
        _asked.notify_all();
        return true;
    }

    // Atomic because the test thread sets it after construction while answer() reads it on
    // _thread; it must be set before the first request is answered, or load() yields null.
    std::atomic<ClientCache*> cache{nullptr};

private:
    // Takes one request at a time and releases the lock while calling into the cache, so new
    // requests can be queued meanwhile; for example, from 3 it delivers songs 31..40 as the delta
    // from 3 to 4.
    void answer()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        while (true) {
            _asked.wait(lock, [this] { return _stop || !_requests.empty(); });
            if (_stop)
                return;
            const unsigned int from = _requests.front();
            _requests.pop_front();
            lock.unlock();
            engine_test::DeltaContent content =
                engine_test::Adding(Songs(from * kSongsPerRevision + 1, kSongsPerRevision));
            content.hasMoreDelta = from + 1 < kLast;
            cache.load()->ReceiveXFileSetDelta(engine_test::Delta(_signature, from, from + 1, content), _peer);
            lock.lock();
        }
    }

    const Peer _peer;
    const int _signature;
    std::mutex _mutex;
    std::condition_variable _asked;
    std::deque<unsigned int> _requests;
    bool _stop = false;
    // Declared last because members are initialized in declaration order, so the thread starts
    // only after the mutex, queue and flag exist.
    std::thread _thread{[this] { answer(); }};
};

// Stops the cache's thread before the buddy it calls goes.
struct StopsCache {
    ClientCache& cache;
    // Shutdown followed by WaitForShutdown makes sure the cache's thread has stopped before the
    // buddy it calls into is destroyed.
    ~StopsCache()
    {
        cache.Shutdown();
        cache.WaitForShutdown();
    }
};

TEST_F(DaapServerTest, AClientParkedOnUpdateDuringACatchUpGetsOneWholeAnswerPerRequest)
{
    constexpr unsigned int kLast = CatchingUpBuddy::kLast;
    constexpr unsigned int kPerRevision = CatchingUpBuddy::kSongsPerRevision;
    CatchingUpBuddy buddy(_buddy, kSignature);
    // The buddy must be installed as the manager before Open, and given the cache before peers are
    // reported, because reporting starts the update requests.
    _manager = &buddy;
    _cache = Open();
    buddy.cache = _cache.get();
    _cache->ReceivePeerServersWithState({engine_test::Reported(_buddy, kSignature, kLast)});
    ASSERT_TRUE(_cache->Startup());
    // Declared after buddy so it is destroyed first; locals are destroyed in reverse order.
    StopsCache stops{*_cache};
    _buddyId = _cache->GetPeerServerIdByName(_buddy);
    // His share exists once his copy is past revision 1.
    for (int tries = 0; tries < 500 && _cache->GetRevisionByPeerId(_buddyId) < 2; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(_cache->GetRevisionByPeerId(_buddyId), 2u);
    StartServer();

    // From first contact on, each update is parked until the revision rises
    // and answered once, whatever the pace of the deltas behind it; each
    // listing at the answered revision is whole.
    unsigned int revision = 1;
    // The round limit ends the loop after 30 answers even if the revision never reaches kLast.
    for (unsigned int round = 0; revision < kLast && round < kLast; ++round) {
        std::optional<HttpAnswer> update =
            Ask(*_client, "/update?revision-number=" + std::to_string(revision) + "&" + Session());
        ASSERT_TRUE(update.has_value()) << "parked at " << revision;
        const unsigned int next = static_cast<unsigned int>(ParseDmap(update->body).Find("musr")->Number());
        ASSERT_GT(next, revision);
        // A second answer to the same request would show up here as unread bytes.
        EXPECT_FALSE(_client->Receives(150)) << "a second answer to the update from " << revision;

        const std::string at = "&revision-number=" + std::to_string(next) + "&" + Session();
        std::optional<HttpAnswer> added =
            Ask(*_client, "/databases/1/items?meta=dmap.itemid&delta=" + std::to_string(revision) + at);
        ASSERT_TRUE(added.has_value());
        // With revision r holding r * 10 songs, the delta from 1 to 4 lists (4 - 1) * 10 = 30
        // items.
        EXPECT_EQ(ParseDmap(added->body).Find("mlcl")->All("mlit").size(), (next - revision) * kPerRevision);
        std::optional<HttpAnswer> whole = Ask(*_client, "/databases/1/items?meta=dmap.itemid" + at);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(ParseDmap(whole->body).Find("mlcl")->All("mlit").size(), next * kPerRevision);
        revision = next;
    }
    EXPECT_EQ(revision, kLast);
}

TEST_F(DaapServerTest, RequestsNoShareAnswersGetAPlainRefusal)
{
    Grow(0, 3, Songs(1, 5));
    StartServer();
    tpn_test::LogCapture log;
    EXPECT_EQ(Ask(*_client, "/nothing")->statusLine, "HTTP/1.1 404 Not Found");
    // The missing path is refused with 404 and is also logged as a parse failure.
    EXPECT_TRUE(log.Has("DAAP REQUEST:  FAIL TO parsePath()"));
    EXPECT_EQ(Ask(*_client, "/resolve")->statusLine, "HTTP/1.1 404 Not Found");
    // A session id that was never issued is refused in the same way as a request with no session
    // at all.
    EXPECT_EQ(Ask(*_client, "/databases?session-id=12")->statusLine, "HTTP/1.1 403 Permission Denied");
    EXPECT_EQ(Ask(*_client, "/databases")->statusLine, "HTTP/1.1 403 Permission Denied");

    // A meta value of 10040 bytes, 10240 minus 200.
    const std::string meta(10240 - 200, 'm');
    struct Case {
        std::string path;
        std::string status;
    };
    // Odd revision numbers and a long meta value are still answered with 200; unknown paths,
    // database 2 and container 99 get 404.
    for (const Case& c : std::vector<Case>{
             {"/update?revision-number=-1&", "200 OK"},
             {"/databases/1/items?revision-number=2&delta=3&", "200 OK"},
             {"/databases/1/items?revision-number=99999999999&", "200 OK"},
             {"/databases/1/items?meta=" + meta + "&", "200 OK"},
             {"/databases/1/containers/0/items?", "404 Not Found"},
             {"/databases/1/items/x?", "404 Not Found"},
             {"/databases/2/items?", "404 Not Found"},
             {"/databases/1/foo?", "404 Not Found"},
             {"/databases/1/containers/99/items?", "404 Not Found"},
         }) {
        // Every path ends with '?' or '&', so the session parameter can be appended directly.
        std::optional<HttpAnswer> answer = Ask(*_client, c.path + Session());
        // Only the first 60 characters of the path are printed, which keeps failure messages short
        // for the long meta case.
        ASSERT_TRUE(answer.has_value()) << c.path.substr(0, 60);
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 " + c.status) << c.path.substr(0, 60);
    }
    EXPECT_TRUE(log.Has("Failed to find container with Id=99"));
}

} // namespace
} // namespace http_test
