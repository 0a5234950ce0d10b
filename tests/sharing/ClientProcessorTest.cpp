/*
 * Tests the browsing side of sharing. A ClientProcessor is handed an SPP connection directly by
 * the test, skipping the rendezvous. Through it the processor talks to a ServerConnectionProcessor
 * or to a serving end the test plays by hand, and fills a ClientCache whose content cache reports
 * file requests to a recorder. Other cases check the request queue limits, rendezvous responses
 * with a wrong connection id or an undecodable key, and ClientProcessorManager's handling of list
 * errors and of idle processors under a settable clock.
 */
#include "ServingFixture.h"

#include "ClientCacheFixture.h"
#include "HttpTestSupport.h"
#include "engine/ClientCache.h"
#include "engine/ClientContentCache.h"
#include "http/HttpDaapServer.h"
#include "http/ShareRegistrar.h"
#include "rendezvous/PeerRendezVous.h"
#include "sharing/ClientProcessor.h"
#include "sharing/ClientProcessorManager.h"
#include "sharing/ServerConnectionProcessor.h"
#include "support/LogCapture.h"
#include "transport/SppUtils.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using tpn_test::LogCapture;

namespace sharing_test {
namespace {

const Peer kAnna("Anna", "Home");

// Time moves only when Advance is called, so reaping tests set idle durations exactly; the atomic
// lets manager threads read it while the test advances it.
class SettableClock : public WallClock {
public:
    int64_t Now() const override { return _now.load(); }
    void Advance(int64_t seconds) { _now += seconds; }

private:
    std::atomic<int64_t> _now{1800000000};
};

// The browsing side as the content cache sees it: it records the file
// requests and takes none.
class RecordingFileRequests : public FileRequester {
public:
    bool RequestFile(const Peer& peer, const XRequestFile& request) override
    {
        // The mutex lets the test poll Asked while requests are recorded from another thread.
        std::lock_guard lock(_mutex);
        _asked.emplace_back(peer.screenName, request.fileId);
        return false;
    }
    bool RequestFileWithProfile(const Peer& peer, const XRequestFileWithProfile& request) override
    {
        std::lock_guard lock(_mutex);
        _asked.emplace_back(peer.screenName, request.fileId);
        return false;
    }
    // (buddy, file id) of every request so far.
    std::vector<std::pair<std::string, unsigned int>> Asked()
    {
        std::lock_guard lock(_mutex);
        // Returns a copy, so the caller inspects it without holding the lock.
        return _asked;
    }

private:
    std::mutex _mutex;
    std::vector<std::pair<std::string, unsigned int>> _asked;
};

// Shares announced nowhere.
class NoAnnouncement : public ShareRegistrar {
public:
    std::unique_ptr<ShareRegistration> Register(const DaapShareRecord&) override { return nullptr; }
};

// A client processor whose connection the test hands over, in place of the
// connection server's rendezvous.
class DirectClientProcessor : public ClientProcessor {
public:
    using ClientProcessor::ClientProcessor;
    // Stopping here, rather than in the base destructor, keeps the overridden Process and the
    // members it uses alive until every worker thread has finished.
    ~DirectClientProcessor() override
    {
        Shutdown();
        WaitForShutdown();
    }
    // Process waits on _arrived in a loop that tests _given, so Give works whether thread 0 is
    // already waiting or not.
    void Give(std::unique_ptr<SppConnection> connection, const std::vector<unsigned char>& key)
    {
        std::lock_guard lock(_mutex);
        _given = std::move(connection);
        _key = key;
        _arrived.notify_all();
    }
    // Only thread 0 is replaced; every other index keeps ClientProcessor's own work.
    bool Process(int threadIndex) override
    {
        if (threadIndex != 0)
            return ClientProcessor::Process(threadIndex);
        std::unique_lock lock(_mutex);
        // A timed wait is used because nothing notifies _arrived on shutdown; MustShutdown is
        // rechecked every 50 ms.
        while (!_given && !MustShutdown())
            _arrived.wait_for(lock, std::chrono::milliseconds(50));
        if (_given) {
            std::unique_ptr<SppConnection> connection = std::move(_given);
            // The lock is released before runConnection, which lasts as long as the connection
            // does.
            lock.unlock();
            runConnection(std::move(connection), _key.data());
        }
        // After the connection ends, thread 0 stays here until shutdown is requested instead of
        // returning early.
        WaitForShutdownRequest();
        return true;
    }

private:
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::unique_ptr<SppConnection> _given;
    std::vector<unsigned char> _key;
};

class ClientProcessorTest : public ServingTest {
protected:
    // The client cache lives in its own "client" subfolder. Its factory builds a
    // ClientContentCache that sends file requests to _fileRequests, which is declared before
    // _cache and so outlives it.
    ClientProcessorTest()
    {
        std::filesystem::create_directories(_databaseFolder + "/client");
        FileRequester* requester = &_fileRequests;
        _cache = std::make_unique<ClientCache>(
            nullptr, TpnFilePath::FromNative(_databaseFolder + "/client"),
            [requester](ClientCache& cache, const TpnFilePath& folder, unsigned int maxMBytes) {
                return std::unique_ptr<ClientContentCacheBase>(
                    new ClientContentCache(requester, cache, folder, maxMBytes));
            });
        EXPECT_TRUE(_cache->Initialize());
    }
    // The client is destroyed first, and its destructor shuts it down. The server is then shut
    // down and waited for, while _cache, declared earlier than both, is still alive.
    ~ClientProcessorTest() override
    {
        _client.reset();
        if (_server) {
            _server->Shutdown();
            _server->WaitForShutdown();
        }
    }
    std::unique_ptr<DirectClientProcessor> MakeClient()
    {
        // Startup starts the worker threads; the connection arrives later through Give.
        auto client = std::make_unique<DirectClientProcessor>(kAnna, *_cache, SystemWallClock::Instance());
        EXPECT_TRUE(client->Startup());
        return client;
    }

    RecordingFileRequests _fileRequests;
    std::unique_ptr<ClientCache> _cache;
    std::unique_ptr<ServerConnectionProcessor> _server;
    std::unique_ptr<DirectClientProcessor> _client;
};

TEST_F(ClientProcessorTest, BuddysLibraryArrivesThroughBothSides)
{
    std::ofstream(_music + "/one.mp3") << "abc";
    std::ofstream(_music + "/two.mp3") << "def";
    std::unique_ptr<LocalFileDatabase> database = Open();
    ASSERT_TRUE(ScanRoot(*database, _music, true));
    PeerWithState anna;
    anna.peer = kAnna;
    // Reporting Anna with the scanned database's signature and current revision registers her as a
    // peer server; a nonzero id shows the cache knows her.
    anna.peerState.databaseSignature = database->GetDatabaseSignature();
    anna.peerState.databaseRevision = database->GetCurrentRevision();
    _cache->ReceivePeerServersWithState({anna});
    const int annaId = _cache->GetPeerServerIdByName(kAnna);
    ASSERT_NE(annaId, 0);

    Connect();
    // The server serves the scanned database over the serving end, with the same key that the
    // client gets through Give.
    _server = std::make_unique<ServerConnectionProcessor>(std::move(_serving), _key.data(), *database);
    ASSERT_TRUE(_server->Startup());
    _client = MakeClient();
    _client->Give(std::move(_buddy), _key);
    ASSERT_TRUE(eventually([&] { return _client->isConnected(); }));
    // A new buddy's whole library: the delta from revision 0.
    ASSERT_TRUE(_client->RequestFileDatabaseUpdate(0));
    // The update is complete once the cache's stored revision for Anna equals the database's
    // current revision.
    EXPECT_TRUE(eventually([&] { return _cache->GetRevisionByPeerId(annaId) == database->GetCurrentRevision(); }));
}

TEST_F(ClientProcessorTest, ShareWithoutASenderOfItsOwnHandsASongToTheContentCache)
{
    // Anna online with one song, as her delta brings it; the cache running
    // with its content cache, as the browsing side starts it; the share made
    // as the share manager makes it, without a sender of its own.
    // (Online takes a revision above 1.)
    _cache->ReceivePeerServersWithState({engine_test::Reported(kAnna, 77, 2)});
    // Song 5, the id the player asks for below, reaches the cache only through this delta.
    _cache->ReceiveXFileSetDelta(engine_test::Delta(77, 0, 2, engine_test::Adding({engine_test::Song(5, "Five")})),
                                 kAnna);
    const int annaId = _cache->GetPeerServerIdByName(kAnna);
    ASSERT_NE(annaId, 0);
    HttpDaapServer share(0, _cache.get(), kAnna, annaId, std::make_shared<NoAnnouncement>(),
                         HttpDaapServer::RemoteFileSender());
    // Stop is a scope guard, so the share and the cache are shut down and waited for on every
    // exit, including a failed ASSERT. The share is listed first.
    struct Stop {
        std::vector<Processor*> processors;
        ~Stop()
        {
            for (Processor* processor : processors) {
                processor->Shutdown();
                processor->WaitForShutdown();
            }
        }
    } stop{{&share, _cache.get()}};
    ASSERT_TRUE(_cache->Startup());
    ASSERT_TRUE(share.Startup());
    http_test::HttpTestClient player(share.Port());
    ASSERT_TRUE(player.Get("/login"));
    std::optional<http_test::HttpAnswer> login = player.ReadAnswer();
    ASSERT_TRUE(login);
    // mlog { mstt, mlid = the session id }: the id's four bytes follow its tag.
    const size_t tag = login->body.find("mlid");
    ASSERT_NE(tag, std::string::npos);
    // DAAP gives the tag and the length four bytes each, so the id spans tag+8 to tag+12.
    ASSERT_GE(login->body.size(), tag + 12);
    uint32_t session = 0;
    // The bytes are read most significant first: 00 00 01 02 gives 258.
    for (size_t i = tag + 8; i < tag + 12; ++i)
        session = (session << 8) | static_cast<unsigned char>(login->body[i]);
    // The player asks for the song; the content cache asks Anna's side for it.
    ASSERT_TRUE(player.Get("/databases/1/items/5.mp3?session-id=" + std::to_string(session)));
    // The request reaches the recorder from another thread, so it is polled for.
    EXPECT_TRUE(eventually([&] { return !_fileRequests.Asked().empty(); }));
    const std::vector<std::pair<std::string, unsigned int>> asked = _fileRequests.Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().first, "Anna");
    EXPECT_EQ(asked.front().second, 5u);
    player.Close();
}

TEST_F(ClientProcessorTest, UnexpectedAnswerIsLoggedShortAndTheStreamRenewed)
{
    Connect();
    _client = MakeClient();
    _client->Give(std::move(_buddy), _key);
    ASSERT_TRUE(eventually([&] { return _client->isConnected(); }));
    LogCapture capture;
    ASSERT_TRUE(_client->RequestFileDatabaseUpdate(1));

    // Play a serving side that answers under another key.
    int streamId = -1;
    ASSERT_EQ(_serving->WaitForNewStream(&streamId, 10000), 0);
    unsigned char request[SppUtils::MAX_FIXED_SIZED_BUFFER];
    int length = 0;
    ASSERT_EQ(SppUtils::ReadSizedBuffer(_serving.get(), streamId, request, &length), 0);
    std::string garbage(3000, 'x');
    garbage[1] = '\x01';
    // The reply goes back on the request's own stream, as the serving side would send an answer.
    ASSERT_EQ(SppUtils::WriteSizedBuffer(_serving.get(), streamId, garbage.data(), 3000), 0);

    EXPECT_TRUE(eventually([&] { return capture.CountContaining("UNEXPECTED MESSAGE <") == 1; }));
    // The expected text shows what the log keeps: the first 1024 of the 3000 bytes, with the byte
    // at index 1 printed as a dot.
    const std::string logged = "x." + std::string(1022, 'x');
    EXPECT_EQ(capture.CountContaining("UNEXPECTED MESSAGE <" + logged + "> from peer <Anna - Home>"), 1u);
    EXPECT_TRUE(eventually([&] { return capture.CountContaining("renewing stream") >= 1; }));
}

// Requests are refused before Initialize. Once initialized but not connected, five are taken and a
// sixth of either kind is refused; alternating the kinds shows that both share one limit. After
// Shutdown, requests are refused again.
TEST_F(ClientProcessorTest, QueueAcceptsFiveWhileNotConnectedAndNothingBeforeInitialization)
{
    ClientProcessor client(kAnna, *_cache, SystemWallClock::Instance());
    EXPECT_FALSE(client.RequestFileDatabaseUpdate(1));
    ASSERT_TRUE(client.Initialize());
    XRequestFile file(1, 2, XREQUEST_TYPE_RAW, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(i % 2 == 0 ? client.RequestFile(file) : client.RequestFileDatabaseUpdate(1)) << i;
    EXPECT_FALSE(client.RequestFile(file));
    EXPECT_FALSE(client.RequestFileDatabaseUpdate(1));
    client.Shutdown();
    EXPECT_FALSE(client.RequestFileDatabaseUpdate(1));
    client.WaitForShutdown();
}

TEST_F(ClientProcessorTest, ConnectedQueueHoldsNineBesidesTheRequestsUnderWay)
{
    Connect();
    _client = MakeClient();
    LogCapture capture;
    _client->Give(std::move(_buddy), _key);
    ASSERT_TRUE(eventually([&] { return _client->isConnected(); }));
    // The serving end never answers: each stream worker takes one request
    // and waits for its answer.
    const size_t workers = static_cast<size_t>(ClientProcessor::ThreadCount());
    XRequestFile file(1, 2, XREQUEST_TYPE_RAW, 0);
    for (size_t i = 0; i < workers; ++i)
        ASSERT_TRUE(_client->RequestFile(file)) << i;
    ASSERT_TRUE(eventually([&] { return capture.CountContaining("dequeued request") == workers; }));
    // Alternating kinds again fills one shared limit. Once it is reached both kinds are refused,
    // and the unchanged dequeue count shows that no worker took more.
    for (size_t i = 0; i < ClientProcessor::kConnectedQueueLimit; ++i)
        EXPECT_TRUE(i % 2 == 0 ? _client->RequestFile(file) : _client->RequestFileDatabaseUpdate(1)) << i;
    EXPECT_FALSE(_client->RequestFile(file));
    EXPECT_FALSE(_client->RequestFileDatabaseUpdate(1));
    EXPECT_EQ(capture.CountContaining("dequeued request"), workers);
}

TEST_F(ClientProcessorTest, RendezvousForAnotherConnectionIsDropped)
{
    ClientProcessor client(kAnna, *_cache, SystemWallClock::Instance());
    LogCapture capture;
    // The first response carries the id plus one and is dropped before its key is looked at. The
    // second carries the right id but a key that cannot be decoded, and neither connects.
    client.ProcessRendezVousResponse(new PeerRendezVous(kAnna, sockaddr_in{}, 0, -1, sockaddr_in{}, 0, nullptr,
                                                        client.GetConnectionId() + 1, false, 1, 1,
                                                        std::string(64, 'a')));
    EXPECT_EQ(capture.Count("ClientProcessor::ProcessRendezVousResponse(): Unexpected RdV message with connectionId mismatch"),
              1u);
    EXPECT_FALSE(client.isConnected());
    client.ProcessRendezVousResponse(new PeerRendezVous(kAnna, sockaddr_in{}, 0, -1, sockaddr_in{}, 0, nullptr,
                                                        client.GetConnectionId(), false, 1, 1, "abc"));
    EXPECT_EQ(capture.Count("ClientProcessor::ProcessRendezVousResponse(): FAILED TO DECODE SESSION KEY"), 1u);
    client.Shutdown();
    client.WaitForShutdown();
}

class ClientProcessorManagerTest : public ServingTest {};

TEST_F(ClientProcessorManagerTest, AuthenticationErrorsStopThePeerOnlyWhenCloseTogether)
{
    ClientProcessorManager manager;
    const unsigned int interval = 30;
    struct Case {
        int errorCode;
        int64_t at; // seconds after the first refresh
        bool stops;
        int event;
    } cases[] = {
        {XML_AUTHENTICATION_ERROR, 10, true, PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR}, // within 2 x I of start
        {XML_AUTHENTICATION_ERROR, 1000, false, 0},                                      // only arms the check
        {XML_AUTHENTICATION_ERROR, 1059, true, PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR}, // second within 2 x I
        {XML_ERROR_OK, 1060, false, 0},
        {XML_INVALID_PEER_VERSION, 99999, true, PEER_CLIENT_CS_PEER_VERION_NUMBER_ERROR},
    };
    // Each event carries the account name as its parameter.
    ASSERT_TRUE(_config->Preferences().SetStringValue(u"Account Name", TpnUtf16String(u"anna")));
    // The manager's first refresh counts as time 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // With an interval of 30, errors stop the peer only when they come within 60 seconds. An
        // error at 1000, over 60 seconds after the start, only arms the check; 1059 is 59 seconds
        // after it and stops. An OK code stops nothing, and the version error stops at any time.
        EXPECT_EQ(manager.handleListError(c.errorCode, c.at, interval), c.stops);
        std::unique_ptr<PeerClientEvent> event = _sink.PopOldestEvent();
        if (c.event == 0) {
            EXPECT_EQ(event, nullptr);
        } else {
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->type, c.event);
            EXPECT_STREQ(event->param.c_str(), "anna");
        }
    }
}

} // namespace
} // namespace sharing_test

namespace sharing_test {
namespace {

TEST_F(ClientProcessorManagerTest, OneProcessorPerBuddyReapedAfterTwoIdleMinutes)
{
    SettableClock clock;
    ClientProcessorManager manager(clock);
    ASSERT_TRUE(manager.Initialize());
    // Two first requests at once make one client processor.
    std::atomic<int> queued{0};
    // Both threads ask at once for the same buddy; both requests are queued, and the manager keeps
    // a single processor.
    std::thread other([&] { queued += manager.RequestFileDatabaseUpdate(kAnna, 0) ? 1 : 0; });
    queued += manager.RequestFileDatabaseUpdate(kAnna, 0) ? 1 : 0;
    other.join();
    EXPECT_EQ(queued.load(), 2);
    EXPECT_EQ(manager.ClientProcessorCount(), 1u);

    struct Step {
        int64_t advance;
        size_t left;
    } steps[] = {{119, 1}, {1, 0}};
    for (const Step& step : steps) {
        clock.Advance(step.advance);
        manager.reapInactiveClientProcessors();
        EXPECT_EQ(manager.ClientProcessorCount(), step.left) << step.advance;
    }
    // A request for a buddy idle for 119 seconds keeps his processor.
    ASSERT_TRUE(manager.RequestFileDatabaseUpdate(kAnna, 0));
    clock.Advance(119);
    // Each request restarts the idle time: the first request is 238 seconds old at the reap, but
    // the last is only 119, so the processor stays.
    ASSERT_TRUE(manager.RequestFileDatabaseUpdate(kAnna, 0));
    clock.Advance(119);
    manager.reapInactiveClientProcessors();
    EXPECT_EQ(manager.ClientProcessorCount(), 1u);
    manager.Shutdown();
    manager.WaitForShutdown();
}

} // namespace
} // namespace sharing_test
