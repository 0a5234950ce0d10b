// The local application API over loopback, answered from a real client cache
// holding one buddy's library.
#include "ClientCacheFixture.h"
#include "HttpTestSupport.h"
#include "http/HttpAppServer.h"
#include "messages/TpnXml.h"
#include "support/LogCapture.h"

#include <atomic>

namespace http_test {
namespace {

using tpn_test::LogCapture;

// The one buddy that AddAnna puts into the cache.
const Peer kAnna("Anna", "Home");

// Each test gets a freshly opened client cache and an app server started on it; the destructor
// stops the server before the cache goes.
class HttpAppServerTest : public engine_test::ClientCacheTest {
protected:
    HttpAppServerTest()
    {
        _cache = Open();
        // Port 0 leaves the choice of port to the server, read back with Port(); the callback only
        // counts shutdown requests, so tests can check how often the server asked for one.
        _server = std::make_unique<HttpAppServer>(0, _cache.get(), [this] { ++_shutdownRequests; });
        EXPECT_TRUE(_server->Startup());
    }
    ~HttpAppServerTest() override
    {
        // Shutdown and WaitForShutdown come before either reset, so the server has stopped before
        // the cache it was given is released.
        _server->Shutdown();
        _server->WaitForShutdown();
        _server.reset();
        _cache.reset();
    }
    int AddAnna()
    {
        // The library has folder Music at the root, Artist inside it and two songs, ids 3 and 4,
        // that the listings show under Music/Artist as one.mp3 and two.mp3; the returned buddy id
        // starts every path.
        return AddBuddy(*_cache, kAnna, 77, 3,
                        {engine_test::PlainFile(1, {}, "Music", true),
                         engine_test::PlainFile(2, {"Music"}, "Artist", true), engine_test::Song(3, "one"),
                         engine_test::Song(4, "two")});
    }
    // Each call opens its own connection, so no keep-alive state carries over between requests;
    // nullopt means the request could not be sent, otherwise the result is whatever ReadAnswer
    // gives.
    std::optional<HttpAnswer> Get(const std::string& path)
    {
        HttpTestClient client(_server->Port());
        if (!client.Get(path))
            return std::nullopt;
        return client.ReadAnswer();
    }
    template <class T>
    std::unique_ptr<T> Parse(const HttpAnswer& answer)
    {
        T* parsed = nullptr;
        if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(answer.body.data()),
                                     static_cast<uint32_t>(answer.body.size()), &parsed))
            return nullptr;
        return std::unique_ptr<T>(parsed);
    }

    std::unique_ptr<engine_test::TestClientCache> _cache;
    std::unique_ptr<HttpAppServer> _server;
    // Atomic because the callback may run on a thread other than the test's, which reads the
    // count.
    std::atomic<int> _shutdownRequests{0};
};

TEST_F(HttpAppServerTest, BuddyListAndFoldersAnswerXml)
{
    // Before any buddy is added, the peer list is either absent or empty.
    std::optional<HttpAnswer> empty = Get("/xfile");
    ASSERT_TRUE(empty);
    std::unique_ptr<HttpXmlPeerList> none = Parse<HttpXmlPeerList>(*empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->peers == nullptr || none->peers->empty());

    const int id = AddAnna();
    const std::string base = std::to_string(id);
    std::optional<HttpAnswer> list = Get("/xfileset");
    ASSERT_TRUE(list);
    // The XML listing is labelled text/plain.
    EXPECT_EQ(list->Header("Content-Type"), "text/plain");
    std::unique_ptr<HttpXmlPeerList> peers = Parse<HttpXmlPeerList>(*list);
    ASSERT_TRUE(peers && peers->peers);
    ASSERT_EQ(peers->peers->size(), 1u);
    EXPECT_EQ(peers->peers->front().id, static_cast<unsigned int>(id));
    EXPECT_STREQ(peers->peers->front().screenName.c_str(), "Anna");

    // Each step down the path lists the display names of that folder's children, and the revision
    // stays 3 at every level.
    struct Case {
        std::string path;
        std::vector<std::string> names; // of the folder's content
    } folders[] = {
        {"/xfileset/" + base, {"Music"}},
        {"/xfileset/" + base + "/Music", {"Artist"}},
        {"/xfileset/" + base + "/Music/Artist", {"one.mp3", "two.mp3"}},
    };
    for (const Case& c : folders) {
        std::optional<HttpAnswer> answer = Get(c.path);
        ASSERT_TRUE(answer) << c.path;
        std::unique_ptr<XFileSet> set = Parse<XFileSet>(*answer);
        ASSERT_TRUE(set && set->files) << c.path << answer->statusLine;
        EXPECT_EQ(set->revision, 3u);
        std::vector<std::string> names;
        for (const XFile& file : *set->files)
            names.push_back(file.displayName.c_str());
        EXPECT_EQ(names, c.names) << c.path;
    }
    // A path under /xfile names one file and answers with that file's record: id 3 for one.mp3.
    std::optional<HttpAnswer> song = Get("/xfile/" + base + "/Music/Artist/one.mp3");
    ASSERT_TRUE(song);
    std::unique_ptr<XFile> file = Parse<XFile>(*song);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->id, 3u);
}

TEST_F(HttpAppServerTest, RequestsThatCannotBeServedAre403WithTheirReason)
{
    const std::string base = std::to_string(AddAnna());
    // Every case is answered with 403; where a reason is set, that line must be logged exactly
    // once, and every case also logs the general line naming its path.
    struct Case {
        std::string path;
        std::string reason; // empty: only the general line
    } cases[] = {
        {"/xfile/" + base, "CANNOT SERVER XFILE FOR ROOT FOLDER"},
        {"/xfileset/999", "HTTP PARSE DIR REQUEST: INVALID PEER ID"},
        {"/xfileset/" + base + "/Music/Artist/one.mp3", "CANNOT SERVER XFILESET for a file"},
        {"/xfileset/" + base + "/Nowhere", "INVALID PATH"},
        {"/xplaylistitems/" + base, "Could not serve playlist items. Invalid playlist id."},
        {"/xplaylistitems/" + base + "/1?rev=4", "Invalid revision requested: 4"},
        {"/command", "Invalid command"},
        {"/command/restart", ""},
        {"/file/" + base + "/Music/Artist/one.mp3", ""},
        {"/browse/" + base, ""},
        {"/other", ""},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        std::optional<HttpAnswer> answer = Get(c.path);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_NE(answer->statusLine.find("403"), std::string::npos) << c.path;
        if (!c.reason.empty()) {
            EXPECT_TRUE(Eventually([&] { return capture.Count(c.reason) == 1; })) << c.path;
        }
        // The general line names the path without its query, so "/xplaylistitems/<id>/1?rev=4" is
        // logged as "/xplaylistitems/<id>/1".
        const std::string path = c.path.substr(0, c.path.find('?'));
        EXPECT_TRUE(Eventually([&] { return capture.Count("HTTP APP SERVER: CANNOT SERVE " + path) == 1; }))
            << c.path;
    }
    // Bytes that are no UTF-8 once decoded, or no component at all.
    for (const std::string path : {"/xfile/%C3x", "/"}) {
        // These are refused earlier than the cases above: 400 instead of 403, with an empty body.
        std::optional<HttpAnswer> answer = Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_NE(answer->statusLine.find("400"), std::string::npos) << path;
        EXPECT_TRUE(answer->body.empty()) << path;
    }
    // None of the refused paths, /command/restart included, reached the shutdown callback.
    EXPECT_EQ(_shutdownRequests.load(), 0);
}

TEST_F(HttpAppServerTest, ListingsAreRefusedWhileTheQueuedOutputIsAtTheBound)
{
    const std::string base = std::to_string(AddAnna());
    // A bound of nothing: every listing finds the output full.
    HttpAppServer full(0, _cache.get(), {});
    // A second server with its own limits; the fixture's server keeps the default bound.
    HttpCore::Limits limits;
    limits.maxPendingOutput = 0;
    full.SetLimits(limits);
    ASSERT_TRUE(full.Startup());
    // A listing of peers, of a folder and of playlists are each answered 503 and then closed.
    for (const std::string& path : {std::string("/xfileset"), "/xfileset/" + base + "/Music", "/xplaylist/" + base}) {
        HttpTestClient client(full.Port());
        ASSERT_TRUE(client.Get(path));
        std::optional<HttpAnswer> answer = client.ReadAnswer();
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->statusLine, "HTTP/1.1 503 Service Unavailable") << path;
        EXPECT_TRUE(client.WaitForClose()) << path;
    }
    // /stats is served at 200 even though the bound is zero, so the bound applies only to the
    // listings.
    HttpTestClient client(full.Port());
    ASSERT_TRUE(client.Get("/stats"));
    std::optional<HttpAnswer> stats = client.ReadAnswer();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->statusLine, "HTTP/1.1 200 OK");
    // This server is stopped here because the fixture's destructor stops only _server.
    full.Shutdown();
    EXPECT_TRUE(full.WaitForShutdown());
}

TEST_F(HttpAppServerTest, PlaylistItemsArePagedAtTheAskedRevision)
{
    const int id = AddAnna();
    std::optional<HttpAnswer> lists = Get("/xplaylist/" + std::to_string(id));
    ASSERT_TRUE(lists);
    std::unique_ptr<HttpXPlayLists> playlists = Parse<HttpXPlayLists>(*lists);
    ASSERT_TRUE(playlists && playlists->playlists);
    ASSERT_FALSE(playlists->playlists->empty());
    // The first playlist is taken as the one holding both songs, 3 and 4.
    const unsigned int all = playlists->playlists->front().id;

    // Paging takes effect only with a limit: limit=1 gives the first item, and adding offset=1
    // gives the second; rev=3 matches the current revision and is served, whereas rev=4 is refused
    // in the 403 test.
    struct Case {
        std::string query;
        std::vector<unsigned int> ids;
        unsigned int revision;
    } cases[] = {
        {"", {3, 4}, 3},
        {"?limit=1", {3}, 3},
        {"?limit=1&offset=1", {4}, 3},
        {"?offset=1", {3, 4}, 3}, // an offset alone is no paging
        {"?rev=3", {3, 4}, 3},
    };
    for (const Case& c : cases) {
        std::optional<HttpAnswer> answer =
            Get("/xplaylistitems/" + std::to_string(id) + "/" + std::to_string(all) + c.query);
        ASSERT_TRUE(answer) << c.query;
        std::unique_ptr<XFileSet> set = Parse<XFileSet>(*answer);
        ASSERT_TRUE(set && set->files) << c.query << " " << answer->statusLine;
        EXPECT_EQ(engine_test::IdsOf(*set->files), c.ids) << c.query;
        EXPECT_EQ(set->revision, c.revision);
    }
}

TEST_F(HttpAppServerTest, SubscriberGetsOneHeadThenEventsAndShutdownIsAnsweredFirst)
{
    HttpTestClient subscriber(_server->Port());
    ASSERT_TRUE(subscriber.Get("/subscribe"));
    // Subscribed once the loop took the request.
    ASSERT_FALSE(subscriber.Receives(200));
    _sink.AddEvent(PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR, "anna");
    _sink.AddEvent(PEER_CLIENT_CS_PEER_VERION_NUMBER_ERROR, "anna");
    // The first event arrives with an HTTP head, and its body ends in CRLF.
    std::optional<HttpAnswer> first = subscriber.ReadAnswer();
    ASSERT_TRUE(first);
    EXPECT_NE(first->body.find("<type>PEER-CLIENT-CS-XMPP-AUTHENTICATION-ERROR</type>"), std::string::npos) << first->body;
    EXPECT_EQ(first->body.substr(first->body.size() - 2), "\r\n");
    // The second event follows without a head of its own.
    ASSERT_TRUE(Eventually([&] {
        (void)subscriber.Receives(10);
        return subscriber.Unread().find("</PeerClientEvent>") != std::string::npos;
    }));
    EXPECT_EQ(subscriber.Unread().find("HTTP/"), std::string::npos);
    EXPECT_NE(subscriber.Unread().find("<type>PEER-CLIENT-CS-PEER-VERION-NUMBER-ERROR</type>"), std::string::npos);

    // The shutdown command is answered with its text as HTML, and the callback runs exactly once.
    std::optional<HttpAnswer> shutdown = Get("/command/shutdown");
    ASSERT_TRUE(shutdown);
    EXPECT_EQ(shutdown->body, "Shutdown started...");
    EXPECT_EQ(shutdown->Header("Content-Type"), "text/html");
    EXPECT_EQ(_shutdownRequests.load(), 1);
}

TEST_F(HttpAppServerTest, EventsPendingAtShutdownStillReachTheSubscribers)
{
    HttpTestClient subscriber(_server->Port());
    ASSERT_TRUE(subscriber.Get("/subscribe"));
    ASSERT_FALSE(subscriber.Receives(200));
    for (int i = 0; i < 3; ++i)
        _sink.AddEvent(PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR, "event" + std::to_string(i));
    // Shutdown follows the three events at once; after WaitForShutdown all three must still reach
    // the subscriber.
    _server->Shutdown();
    _server->WaitForShutdown();
    EXPECT_TRUE(Eventually([&] {
        (void)subscriber.Receives(10);
        return subscriber.Unread().find("<param>event2</param>") != std::string::npos;
    }));
    EXPECT_NE(subscriber.Unread().find("<param>event0</param>"), std::string::npos);
    EXPECT_NE(subscriber.Unread().find("<param>event1</param>"), std::string::npos);
}

} // namespace
} // namespace http_test
