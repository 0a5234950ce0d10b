// How often the browsing side asks the connection server for its online
// buddies: soon again while none is online, every PeerListUpdateInterval
// seconds while some are, each wait measured from the start of the pass
// before it. The waits are recorded, not spent.
#include "ServingFixture.h"

#include "ClientCacheFixture.h"
#include "LoopbackSockets.h"
#include "config/ConfigTestHome.h"
#include "network/TcpStringIO.h"
#include "sharing/ClientProcessorManager.h"
#include "foundation/LoopPacer.h"

#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace sharing_test {
namespace {

// A connection server that knows only list requests: over plain TCP, it
// answers the n-th with the n-th scripted list (the last again after the
// end), one connection at a time: a client processor's connection for a
// listed buddy waits behind the list refresh's and takes no answer.
class ScriptedListServer {
public:
    explicit ScriptedListServer(std::vector<std::vector<PeerWithState>> lists)
        : _lists(std::move(lists)), _thread([this] { serve(); })
    {
    }
    ~ScriptedListServer()
    {
        _stop = true;
        _thread.join();
    }
    uint16_t Port() const { return _listener.Port(); }

private:
    void serve()
    {
        while (!_stop) {
            const int socket = _listener.Accept(100);
            if (socket < 0)
                continue;
            answer(socket);
            ::close(socket);
        }
    }
    void answer(int socket)
    {
        TcpStringIO connection(socket);
        while (!_stop) {
            std::string request;
            const int read = connection.ReadStringBlocking(100, request, nullptr);
            if (read == TcpStringIO::kTimeout)
                continue;
            if (read != TcpStringIO::kDone)
                return;
            connection.Reset();
            const std::vector<PeerWithState>& listed = _lists[std::min(_answered++, _lists.size() - 1)];
            XmlCommandListResponse response;
            response.activePeers = listed.empty() ? nullptr : new std::vector<PeerWithState>(listed);
            XmlBuffer buffer;
            if (!TpnXml::SerializeToBuffer(buffer, response))
                return;
            std::unique_ptr<unsigned char[]> owned(buffer.data);
            if (connection.WriteStringBlocking(static_cast<int>(buffer.size), reinterpret_cast<const char*>(buffer.data),
                                               2000) != TcpStringIO::kDone)
                return;
        }
    }

    std::vector<std::vector<PeerWithState>> _lists;
    size_t _answered = 0; // on the serving thread only
    tpn_test::LoopbackListener _listener;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Time that moves only when the refresh loop looks at it or waits: every
// reading is a second after the one before, so each pass takes a second,
// and a wait moves it on by the wait. Records the waits asked for and stops
// the manager at the `stopAt`-th.
class RecordingPacer : public LoopPacer {
public:
    explicit RecordingPacer(size_t stopAt) : _stopAt(stopAt) {}

    int64_t NowMs() override { return _nowMs += 1000; }
    bool Wait(Processor& processor, std::chrono::milliseconds duration) override
    {
        _nowMs += duration.count();
        _waits.push_back(duration.count());
        if (_waits.size() < _stopAt)
            return false;
        processor.Shutdown();
        _stopped.set_value();
        return true;
    }
    // Waits up to `seconds` for the manager to be stopped.
    bool Stopped(int seconds) { return _done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready; }
    // Read once the manager's threads are joined.
    const std::vector<int64_t>& Waits() const { return _waits; }

private:
    size_t _stopAt;
    int64_t _nowMs = 0;
    std::vector<int64_t> _waits;
    std::promise<void> _stopped;
    std::future<void> _done = _stopped.get_future();
};

class ListRefreshPacingTest : public ServingTest {
protected:
    // The configuration the manager reads: the list server on loopback
    // without TLS, asked every `interval` seconds while buddies are online.
    void Configure(uint16_t serverPort, unsigned int interval)
    {
        config_test::WriteFile(
            _home.DataFile("config.xml"),
            config_test::Document("<ConfigXml><CommonConfig><ConnectionServer><TcpPort>" + std::to_string(serverPort) +
                                  "</TcpPort></ConnectionServer></CommonConfig><ClientConfig><PeerListUpdateInterval>" +
                                  std::to_string(interval) +
                                  "</PeerListUpdateInterval><TlsEnabled>false</TlsEnabled></ClientConfig></ConfigXml>"));
        TheConfig = nullptr;
        _config = std::make_unique<PeerConfigManager>();
        const char* argv[] = {"sharing_tests"};
        ASSERT_TRUE(_config->Initialize(1, argv));
        TheConfig = _config.get();
        // Stored as the address bytes in memory order.
        ASSERT_TRUE(_config->Preferences().SetIntValue(u"Server Address", static_cast<int>(htonl(INADDR_LOOPBACK))));
        ASSERT_TRUE(_config->Preferences().SetStringValue(u"Account Name", TpnUtf16String(u"bob")));
    }
};

TEST_F(ListRefreshPacingTest, WaitsFiveSecondsWhileNoBuddyIsOnlineAndTheIntervalWhileOneIs)
{
    const std::vector<PeerWithState> none;
    const std::vector<PeerWithState> anna = {engine_test::Reported(Peer("Anna", "Home"), 77, 1)};
    const struct {
        unsigned int interval;
        std::vector<std::vector<PeerWithState>> lists;
        std::vector<int64_t> waitsMs; // each pass takes one second
    } cases[] = {
        {30, {none, none, anna, anna, none}, {4000, 4000, 29000, 29000, 4000}},
        // An interval shorter than five seconds holds for empty lists too.
        {3, {none, anna, none}, {2000, 2000, 2000}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.interval);
        ScriptedListServer server(row.lists);
        Configure(server.Port(), row.interval);
        RecordingPacer pacer(row.waitsMs.size());
        ClientProcessorManager manager(SystemWallClock::Instance(), pacer);
        ASSERT_TRUE(manager.Startup());
        EXPECT_TRUE(pacer.Stopped(60));
        manager.Shutdown();
        manager.WaitForShutdown();
        EXPECT_EQ(pacer.Waits(), row.waitsMs);
    }
}

} // namespace
} // namespace sharing_test
