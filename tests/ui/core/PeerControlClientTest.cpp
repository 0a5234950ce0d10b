/*
 * Drives PeerControlClient and PeerEventSubscription against ScriptedServer, a loopback TCP
 * listener that gives each accepted connection the next scripted reply and reuses the last script
 * once the list runs out. Each test stores the server's port under "HTTP Port" before building the
 * client, because the client reads its port from there and uses its constructor value only as a
 * default. The server records every request head, so tests can compare the exact bytes sent.
 * Subscription events reach a RecordingPort, which the tests poll with bounded waits.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messages/TpnXml.h"
#include "persistence/UserPreferences.h"
#include "platform/FileKeyDataProtector.h"
#include "platform/MemoryPreferenceStore.h"
#include "PeerEventRecorder.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerEventSubscription.h"

namespace {

using namespace std::chrono_literals;
using ui_core_test::Event;
using ui_core_test::ToText;
using ui_core_test::RecordingPort;

// A loopback server that answers each connection with a script: it records
// the request head, then sends each step's bytes after the step's pause.
// The connection stays open after the script unless it ends with close.
class ScriptedServer {
public:
    // One scripted write: sleep for pause, then send bytes as they are, so a step can carry a
    // head, a body, part of either, or several documents at once.
    struct Step {
        std::chrono::milliseconds pause;
        std::string bytes;
    };
    // The replies for one accepted connection. With close false the socket goes into _held and
    // stays open until the server is destroyed, so a subscription sees a quiet connection instead
    // of an end.
    struct Script {
        std::vector<Step> steps;
        bool close = true;
    };

    explicit ScriptedServer(std::vector<Script> scripts) : _scripts(std::move(scripts)) {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::listen(_listener, 8);
        _thread = std::thread([this] { Serve(); });
    }
    // Order matters here. _stop and the listener shutdown make the blocked accept fail so Serve
    // returns. The held sockets are closed only after join, because the serving thread appends to
    // _held until then. A script still sleeping through its pauses delays the join.
    ~ScriptedServer() {
        _stop = true;
        ::shutdown(_listener, SHUT_RDWR);
        _thread.join();
        ::close(_listener);
        for (int held : _held)
            ::close(held);
    }
    // Returns a copy under the lock, since the serving thread appends concurrently; Connections
    // counts recorded heads, one per accepted connection.
    std::vector<std::string> Requests() {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    size_t Connections() {
        std::lock_guard lock(_mutex);
        return _requests.size();
    }
    // The server records a request after the client may have gone: wait (bounded) for count of them.
    std::vector<std::string> WaitForRequests(size_t count) {
        // Polls every 10 ms for at most 500 rounds, about 5 s, then returns whatever was recorded,
        // so a missing request shows as a short vector instead of a hang.
        for (int i = 0; i < 500 && Connections() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Requests();
    }

    uint16_t port = 0;

private:
    void Serve() {
        for (size_t index = 0; !_stop; ++index) {
            // Once the destructor shuts the listener down, accept returns a negative value and the
            // thread ends.
            const int connection = ::accept(_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string request;
            char buffer[1024];
            // Reads until the blank line that ends the head. A client that closes or fails first
            // still has its partial head recorded. Bytes after the head in the same read stay in
            // request.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            {
                std::lock_guard lock(_mutex);
                _requests.push_back(request);
            }
            // Connection n gets script n, and every connection past the last script reuses the
            // last one; with three scripts, connections 2, 3 and 4 all get script 2.
            const Script& script = _scripts[std::min(index, _scripts.size() - 1)];
            for (const Step& step : script.steps) {
                std::this_thread::sleep_for(step.pause);
                // MSG_NOSIGNAL keeps a send to a client that already closed from raising SIGPIPE
                // in the test process; the remaining steps are then skipped.
                if (::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0)
                    break;
            }
            if (script.close)
                ::close(connection);
            else
                _held.push_back(connection);
        }
    }

    std::vector<Script> _scripts;
    int _listener = -1;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::mutex _mutex;
    std::vector<std::string> _requests;
    std::vector<int> _held;
};

// Builds only the HTTP head, with an arbitrary reason phrase and a Content-Length equal to the
// body's size. Callers append the body themselves, split across steps or cut short.
std::string Head(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
}

class PeerControlClientTest : public testing::Test {
protected:
    // _folder is declared before _preferences, so it already exists when the key file path is
    // taken here; reordering those members would break this.
    PeerControlClientTest()
        : _preferences(std::make_unique<MemoryPreferenceStore>(),
                       std::make_unique<FileKeyDataProtector>(_folder.File("key"))) {}

    tpn_test::TemporaryFolder _folder;
    UserPreferences _preferences;
};

TEST_F(PeerControlClientTest, PortIsTheStoredOneElseTheConfiguredDefault) {
    PeerControlClient client(_preferences, 8181);
    EXPECT_EQ(client.Port(), 8181);
    // A stored 0 counts as no value, so the constructor's 8181 still applies; any other stored
    // value wins.
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", 0));
    EXPECT_EQ(client.Port(), 8181);
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", 40123));
    EXPECT_EQ(client.Port(), 40123);
}

TEST_F(PeerControlClientTest, RequestsAreSentExactlyAndAnswersReadWhole) {
    HttpXmlPeerList buddies;
    buddies.peers = new std::vector<HttpXmlPeer>();
    for (int i = 0; i < 200; ++i) {
        HttpXmlPeer peer;
        peer.screenName = "buddy" + std::to_string(i);
        peer.location = "Location number " + std::to_string(i);
        buddies.peers->push_back(peer);
    }
    const std::string buddiesBody = ToText(buddies);
    // The size check keeps the answer above 10240 bytes. Its body then arrives 500 ms after the
    // head, as a 7000-byte piece followed by the rest.
    ASSERT_GT(buddiesBody.size(), 10240u);
    Stats stats;
    stats.numberOfFiles = 4711;
    const std::string statsBody = ToText(stats);
    // The head and the body 500 ms apart, the body in pieces.
    ScriptedServer server({
        {{{0ms, Head(200, buddiesBody)}, {500ms, buddiesBody.substr(0, 7000)}, {10ms, buddiesBody.substr(7000)}}},
        {{{0ms, Head(200, statsBody) + statsBody}}},
        {{{0ms, Head(403, statsBody) + statsBody}}},
        {{{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<?xml"}}},
        {{}},
    });
    // Port 1 is only the default; the stored port sends the client to the server. The five calls
    // below open five connections, matched in order to the scripts: buddies, stats, 403, a body
    // cut off after 5 of 100 promised bytes, and an immediate close.
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", server.port));
    PeerControlClient client(_preferences, 1);

    std::unique_ptr<HttpXmlPeerList> list = client.QueryPeerBuddies();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->peers);
    ASSERT_EQ(list->peers->size(), 200u);
    // The last entry shows the body was read whole and not stopped at the first piece.
    EXPECT_EQ((*list->peers)[199].location, "Location number 199");

    std::unique_ptr<Stats> read = client.QueryPeerStats();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->numberOfFiles, 4711);

    EXPECT_FALSE(client.QueryPeerStats()); // 403
    EXPECT_FALSE(client.QueryPeerStats()); // closed before the promised bytes
    // The fifth script closes with no answer at all, yet SendShutdown is expected to report true.
    EXPECT_TRUE(client.SendShutdown());

    // Waits because the server records a request only after reading it, which may come after the
    // client call has returned.
    const std::vector<std::string> requests = server.WaitForRequests(5);
    ASSERT_EQ(requests.size(), 5u);
    // The request line carries an absolute URL naming localhost, while the connection itself goes
    // to the stored port on loopback.
    EXPECT_EQ(requests[0], "GET http://localhost/xfile HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(requests[1], "GET http://localhost/stats HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(requests[4], "GET http://localhost/command/shutdown HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

TEST_F(PeerControlClientTest, NothingListeningGivesNoAnswer) {
    PeerControlClient client(_preferences, 1); // nothing listens on port 1
    // A refused connection gives no answer: a null pointer from the query and false from the
    // shutdown request.
    EXPECT_FALSE(client.QueryPeerBuddies());
    EXPECT_FALSE(client.SendShutdown());
}

TEST_F(PeerControlClientTest, SubscriptionReadsEveryEventAcrossSplitsHeadsAndQuietTimes) {
    const std::string online = Event(PEER_CLIENT_EVENT_TYPE_PEER_ONLINE);
    const std::string artist = Event(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED, "AC/DC & <Friends>");
    // RecordingPort records no entry for this event type, so it is absent from the expected list.
    const std::string other = Event(PEER_CLIENT_EVENT_TYPE_NEW_PEER, "x");
    // A 3000-character artist name, of which the expected events keep only the first 1024.
    const std::string longArtist = Event(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED, std::string(3000, 'a').c_str());
    // A 70000-byte document, expected to be dropped with one log line while the online event after
    // it in the same step is still read.
    const std::string oversized = Event(PEER_CLIENT_EVENT_TYPE_ARTIST_BEING_PLAYED, std::string(70000, 'o').c_str());
    // The head's Content-Length covers one online event, yet the subscription is expected to keep
    // reading later documents on the same connection.
    const std::string head = Head(200, online);
    ScriptedServer server({{{
                                {0ms, head + online + "\r\n" + artist}, // two events in one segment
                                {50ms, other + online.substr(0, 20)},   // one split inside
                                {50ms, online.substr(20) + "\r\n" + head + online}, // a head between documents
                                {2500ms, longArtist},                   // after a quiet time past the receive time-out
                                {20ms, oversized + online},             // an oversized document, then a good one
                            },
                            false}});
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", server.port));
    PeerControlClient client(_preferences, 1);
    RecordingPort port;
    PeerEventSubscription subscription(client, port);
    tpn_test::LogCapture log;
    subscription.Start();
    // Six events are expected: online and artist from the first step, the online split across two
    // steps, the online after the repeated head, the shortened artist, and the online after the
    // oversized document. An empty result means they did not arrive within 10 s.
    const std::vector<std::string> events = port.WaitForEvents(6);
    subscription.Stop();
    EXPECT_EQ(events, (std::vector<std::string>{"online", "artist AC/DC & <Friends>", "online", "online",
                                                "artist " + std::string(1024, 'a'), "online"}))
        << events.size();
    // One subscription only: the quiet time kept the connection.
    EXPECT_EQ(server.Connections(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET http://localhost/subscribe HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Exactly one drop: the 3000-character artist is shortened, not dropped.
    EXPECT_EQ(log.CountContaining("Dropped a peer event document"), 1u);
}

TEST_F(PeerControlClientTest, SubscriptionIsMadeAgainAfterACloseOrAnAuthenticationError) {
    const std::string online = Event(PEER_CLIENT_EVENT_TYPE_PEER_ONLINE);
    // The first connection gets a head and one event and then closes. The second and third send
    // event documents with no HTTP head and stay open, so only the close and the authentication
    // error can cause the later subscriptions.
    ScriptedServer server({
        {{{0ms, Head(200, online) + online}}, true},  // the peer closes
        {{{0ms, Event(PEER_CLIENT_CS_XMPP_AUTHENTICATION_ERROR) + online}}, false},
        {{{0ms, online}}, false},
    });
    ASSERT_TRUE(_preferences.SetIntValue(u"HTTP Port", server.port));
    PeerControlClient client(_preferences, 1);
    RecordingPort port;
    PeerEventSubscription subscription(client, port);
    tpn_test::LogCapture log;
    subscription.Start();
    const std::vector<std::string> events = port.WaitForEvents(3);
    subscription.Stop();
    // The event after the authentication error in the same segment is not read: the subscription starts again.
    EXPECT_EQ(events, (std::vector<std::string>{"online", "authentication", "online"}));
    // Three connections: the first, one after the close, and one after the authentication error;
    // the held third one ends the sequence.
    EXPECT_EQ(server.Connections(), 3u);
    EXPECT_TRUE(log.Has("Connection gracefully closed. Peer may have died\n"));
    EXPECT_TRUE(log.Has("Peer received an authentication error. Restarting the peer\n"));
    const std::vector<std::string> entries = port.Entries();
    // The port hears of the connection attempt, then of the subscription, before the first event.
    EXPECT_EQ(entries[0], "connecting");
    EXPECT_EQ(entries[1], "subscribed");
}

} // namespace
