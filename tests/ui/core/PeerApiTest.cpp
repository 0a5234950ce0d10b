// The desktop program's peer control against the peer's real local API
// (HttpAppServer over a client cache on a temporary database), in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientCacheFixture.h"
#include "PeerEventRecorder.h"
#include "http/HttpAppServer.h"
#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "support/LogCapture.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerEventSubscription.h"

namespace {

using namespace std::chrono_literals;
using ui_core_test::ToText;
using ui_core_test::RecordingPort;

class PeerApiTest : public engine_test::ClientCacheTest {
protected:
    // The preferences live in memory, and their data protector keeps its key under the test home
    // folder.
    PeerApiTest()
        : _preferences(std::make_unique<MemoryPreferenceStore>(),
                       std::make_unique<FileKeyDataProtector>(_home.File("key"))) {
        _cache = Open();
        // Port 0 lets the server take a free port. The callback counts the shutdown requests the
        // server receives.
        _server = std::make_unique<HttpAppServer>(0, _cache.get(), [this] { ++_shutdownRequests; });
        EXPECT_TRUE(_server->Startup());
        // Clients find the server through this stored port.
        EXPECT_TRUE(_preferences.SetIntValue(u"HTTP Port", _server->Port()));
    }
    ~PeerApiTest() override {
        // The server is stopped and waited for before the cache is dropped, because it was given
        // the cache's raw pointer.
        _server->Shutdown();
        _server->WaitForShutdown();
        _server.reset();
        _cache.reset();
    }

    // Each posted artist reaches a subscriber as "artist " followed by the text.
    void Post(const std::string& artist) { _sink.AddEvent(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED, artist); }

    // Starts the subscription and returns once the server streams to it.
    // Events taken out before the server took the request reach nobody, so
    // numbered probes are posted until one arrives.
    bool Subscribe(PeerEventSubscription& subscription, RecordingPort& port) {
        subscription.Start();
        // Up to 100 probes, each watched for about 100 ms, bound the wait at about ten seconds.
        // The first probe seen proves the server is streaming.
        for (int probe = 0; probe < 100; ++probe) {
            Post("probe " + std::to_string(probe));
            for (int i = 0; i < 10; ++i) {
                for (const std::string& event : port.Events())
                    if (event.rfind("artist probe ", 0) == 0)
                        return true;
                std::this_thread::sleep_for(10ms);
            }
        }
        return false;
    }
    // The events after the probes, once the marker arrived (bounded).
    static std::vector<std::string> EventsUntil(RecordingPort& port, const std::string& marker) {
        // Probes are left out. The events are returned only when the last one is the marker, and
        // an empty list after about ten seconds of polling means the marker never arrived.
        for (int i = 0; i < 1000; ++i) {
            std::vector<std::string> events;
            for (const std::string& event : port.Events())
                if (event.rfind("artist probe ", 0) != 0)
                    events.push_back(event);
            if (!events.empty() && events.back() == "artist " + marker)
                return events;
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }

    UserPreferences _preferences;
    std::unique_ptr<engine_test::TestClientCache> _cache;
    std::unique_ptr<HttpAppServer> _server;
    // Atomic because the server's thread increments it while the test thread reads it.
    std::atomic<int> _shutdownRequests{0};
};

TEST_F(PeerApiTest, EventsPostedAtOnceArriveOnceEachInOrderWhileASecondSubscriberComes) {
    PeerControlClient client(_preferences, 1);
    RecordingPort first;
    PeerEventSubscription firstSubscription(client, first);
    ASSERT_TRUE(Subscribe(firstSubscription, first));

    // The server sends one event per loop pass: the second subscriber comes
    // while the ten are still going out (its head goes to both).
    for (int i = 0; i < 10; ++i)
        Post("event " + std::to_string(i));
    Post("end");
    RecordingPort second;
    PeerEventSubscription secondSubscription(client, second);
    ASSERT_TRUE(Subscribe(secondSubscription, second));
    Post("after both");
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("artist event " + std::to_string(i));
    expected.push_back("artist end");
    expected.push_back("artist after both");
    EXPECT_EQ(EventsUntil(first, "after both"), expected);
    // The second gets what was sent after it came, in order.
    const std::vector<std::string> late = EventsUntil(second, "after both");
    ASSERT_FALSE(late.empty());
    // Compared from the end, so the late list must be a suffix of the first list.
    EXPECT_TRUE(std::equal(late.rbegin(), late.rend(), expected.rbegin())) << late.size();
    // Each subscription connected once: nothing made it connect again.
    EXPECT_EQ(first.Count("connecting"), 1u);
    EXPECT_EQ(second.Count("connecting"), 1u);
}

TEST_F(PeerApiTest, AQuietSubscriptionKeepsItsConnectionPastTheServersIdleClose) {
    PeerControlClient client(_preferences, 1);
    RecordingPort port;
    PeerEventSubscription subscription(client, port);
    tpn_test::LogCapture log;
    ASSERT_TRUE(Subscribe(subscription, port));
    // Longer than the server closes idle connections after and than the
    // subscription's receive time-out.
    static_assert(HttpCore::kIdleCloseMs < 6000 && PeerEventSubscription::kReceiveTimeoutSeconds < 6);
    std::this_thread::sleep_for(6s);
    Post("after the silence");
    EXPECT_EQ(EventsUntil(port, "after the silence"), std::vector<std::string>{"artist after the silence"});
    EXPECT_EQ(port.Count("connecting"), 1u);
    // After the silence, the event still arrives on the same connection, and no closed-connection
    // line is logged.
    EXPECT_FALSE(log.Has("Connection gracefully closed. Peer may have died\n"));
}

constexpr int kBuddies = 120;

TEST_F(PeerApiTest, QueriesReadLongAnswersWholeOnTheStoredPortElseTheConfiguredOne) {
    ASSERT_GT(AddBuddy(*_cache, Peer("Anna", "Home"), 77, 3, {engine_test::Song(3, "one"), engine_test::Song(4, "two")}),
              0);
    // Enough buddies online for a list far over one 10240-byte receive.
    for (int i = 0; i < kBuddies; ++i) {
        const std::string name = "buddy number " + std::to_string(i);
        const std::string location = "the computer in room " + std::to_string(i);
        // With 120 buddies plus one, the list is far longer than one receive of 10240 bytes.
        ASSERT_GT(AddBuddy(*_cache, Peer(name.c_str(), location.c_str()), 10 + i, 2), 0);
    }

    struct Case {
        const char* name;
        // A stored value of 0 counts as nothing stored, so the configured port is used. A stored 1
        // is used even though nothing answers on it.
        int stored;          // "HTTP Port"; -1: the server's
        int configured;      // -1: the server's
        bool answers;
    } cases[] = {
        {"stored", -1, 1, true},
        {"nothing stored: configured", 0, -1, true},
        {"stored wins over configured", 1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", c.stored < 0 ? _server->Port() : c.stored));
        PeerControlClient client(_preferences, static_cast<uint16_t>(c.configured < 0 ? _server->Port() : c.configured));
        std::unique_ptr<HttpXmlPeerList> buddies = client.QueryPeerBuddies();
        std::unique_ptr<Stats> stats = client.QueryPeerStats();
        if (!c.answers) {
            EXPECT_FALSE(buddies);
            EXPECT_FALSE(stats);
            continue;
        }
        ASSERT_TRUE(buddies && buddies->peers);
        EXPECT_GT(ToText(*buddies).size(), 10240u);
        // Every buddy plus the first peer arrive, and the last buddy is present with its location,
        // so the answer was read whole.
        ASSERT_EQ(buddies->peers->size(), kBuddies + 1u);
        bool foundLast = false;
        for (const HttpXmlPeer& peer : *buddies->peers)
            foundLast = foundLast || (std::string(peer.screenName.c_str()) == "buddy number " + std::to_string(kBuddies - 1) &&
                                      std::string(peer.location.c_str()) == "the computer in room " + std::to_string(kBuddies - 1));
        EXPECT_TRUE(foundLast);
        ASSERT_TRUE(stats);
        // Two files: the first peer's two songs.
        EXPECT_EQ(stats->numberOfFiles, 2);
        ASSERT_TRUE(stats->peerStats);
        EXPECT_EQ(stats->peerStats->size(), kBuddies + 1u);
    }

    // The stored port is set back to the server's so the shutdown reaches it.
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", _server->Port()));
    PeerControlClient client(_preferences, 1);
    EXPECT_TRUE(client.SendShutdown());
    // Polls for up to about five seconds. Exactly one shutdown request must have reached the
    // server's callback.
    for (int i = 0; i < 500 && _shutdownRequests.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(_shutdownRequests.load(), 1);
}

} // namespace
