// The manager's servers for the online buddies and the DNS-SD records of
// their shares, with a registrar that records instead of announcing.
#include "DaapTestSupport.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include "http/DnssdClientProcessor.h"
#include "http/HttpDaapServerManager.h"
#include "support/LogCapture.h"

namespace http_test {
namespace {

using engine_test::Song;

// Returns the value of the first entry with that key; the "<absent>" marker makes a missing key
// show up in a failed comparison rather than pass as an empty string.
std::string txtValue(const DaapShareRecord& record, const std::string& key)
{
    for (const auto& [name, value] : record.txt) {
        if (name == key)
            return value;
    }
    return "<absent>";
}

TEST(DaapShareRecord, TxtEntriesNameThePortTheMachineAndTheBuddy)
{
    DaapShareRecord record = makeDaapShareRecord(Peer("Alice", "Home"), 5689, 0, 1);
    std::vector<std::string> keys;
    for (const auto& entry : record.txt)
        keys.push_back(entry.first);
    // The keys are compared as an ordered list, so both their order and their count are checked.
    EXPECT_EQ(keys, (std::vector<std::string>{"txtvers", "Version", "Database ID", "Machine Name", "Password",
                                              "Media Kinds Shared", "Machine ID"}));
    EXPECT_EQ(txtValue(record, "Database ID"), "56891639");
    EXPECT_EQ(txtValue(record, "Machine Name"), "Alice - Home");
    EXPECT_EQ(txtValue(record, "Machine ID"), "000123456789");
    EXPECT_EQ(txtValue(record, "Version"), "196608");
    EXPECT_EQ(record.serviceName, "Alice - Home");
    EXPECT_EQ(record.port, 5689);
    // Passing -1 instead of 0 as the third argument changes Machine ID to this value.
    EXPECT_EQ(txtValue(makeDaapShareRecord(Peer("A", "B"), 5689, -1, 1), "Machine ID"), "-1FFFFFFFF01");

    // 100 bytes of two-byte characters: the service name stops at 62 bytes
    // (63 would cut a character), the TXT keeps the whole name.
    std::string longName;
    // 46 two-byte characters make 92 bytes; the display name adds " - " and another "é", for 97
    // bytes in all.
    for (int i = 0; i < 46; ++i)
        longName += "é";
    Peer longPeer(longName.c_str(), "é");
    ASSERT_EQ(longPeer.GetDisplayName().size(), 97u);
    DaapShareRecord cut = makeDaapShareRecord(longPeer, 5690, 0, 1);
    EXPECT_EQ(cut.serviceName.size(), 62u);
    EXPECT_EQ(cut.serviceName, longName.substr(0, 62));
    EXPECT_EQ(txtValue(cut, "Machine Name"), longPeer.GetDisplayName());
    // A string already within the limit is kept whole, and a single-byte string is cut to exactly
    // 63 bytes.
    EXPECT_EQ(truncateUtf8("abc", 63), "abc");
    EXPECT_EQ(truncateUtf8(std::string(70, 'x'), 63).size(), 63u);
}

class DaapShareManagerTest : public DaapServerTest {
protected:
    DaapShareManagerTest()
    {
        // The factory records the port the manager asks for, but each server it returns binds port
        // 0, so the test never competes for real ports.
        _manager = std::make_unique<HttpDaapServerManager>(
            _cache.get(),
            [this](int port, const Peer& peer, int peerServerId) {
                _askedPorts.push_back(port);
                // The port asked for is recorded; the test binds any free one.
                return std::make_unique<HttpDaapServer>(0, _cache.get(), peer, peerServerId, _registrar,
                                                        _sender.Sender());
            },
            _clock);
    }
    // The manager is stopped and waited for before it is reset, so its threads end while the cache
    // and registrar still exist; the wait's result is ignored.
    ~DaapShareManagerTest() override
    {
        _manager->Shutdown();
        (void)_manager->WaitForShutdown();
        _manager.reset();
    }

    void Report(const std::vector<std::pair<Peer, unsigned int>>& peers)
    {
        std::vector<PeerWithState> reported;
        for (const auto& [peer, revision] : peers)
            reported.push_back(engine_test::Reported(peer, kSignature, revision));
        _cache->ReceivePeerServersWithState(reported);
    }
    // Delivers a delta from revision 0 to the given revision that adds one song.
    void Give(const Peer& peer, unsigned int revision)
    {
        _cache->ReceiveXFileSetDelta(engine_test::Delta(kSignature, 0, revision, engine_test::Adding({Song(1, "One")})),
                                     peer);
    }

    std::unique_ptr<HttpDaapServerManager> _manager;
    std::vector<int> _askedPorts;
};

TEST_F(DaapShareManagerTest, EachOnlineBuddyGetsAShareOnAPortNeverUsedBefore)
{
    Peer bob("Bob", "Work");
    Report({{_buddy, 3}, {bob, 3}});
    Give(_buddy, 3);
    Give(bob, 3);
    tpn_test::LogCapture log;
    // Two passes still make only one server per buddy, on two distinct ports.
    _manager->RunPass();
    _manager->RunPass();
    EXPECT_EQ(_askedPorts, (std::vector<int>{5689, 5690}));
    EXPECT_EQ(_manager->ServerCount(), 2u);
    std::vector<PeerClientEvent> events = PopEvents(PEER_CLIENT_EVENT_TYPE_PEER_ONLINE);
    ASSERT_EQ(events.size(), 2u) << "one event per server made, not per pass";
    EXPECT_EQ(events[0].type, PEER_CLIENT_EVENT_TYPE_PEER_ONLINE);
    EXPECT_EQ(events[0].param, "Alice - Home");
    ASSERT_TRUE(Eventually([&] { return _registrar->Registered().size() == 2; }));
    // With no broadcast preference set, the record is registered on the loopback interface.
    EXPECT_EQ(_registrar->Registered()[0].interfaceIndex, if_nametoindex("lo"));

    // Alice goes: only Bob is reported from now on, and Alice's report ages.
    _clock.Advance(1000);
    Report({{bob, 3}});
    _manager->RunPass();
    EXPECT_EQ(_manager->ServerCount(), 1u);
    EXPECT_EQ(_registrar->Withdrawn(), (std::vector<std::string>{"Alice - Home"}));
    std::vector<std::string> lines = log.Messages();
    auto joined = std::find(lines.begin(), lines.end(), "Http server Process() returns");
    auto pushed = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.find("pushed for delayed closing") != std::string::npos; });
    ASSERT_NE(joined, lines.end());
    ASSERT_NE(pushed, lines.end());
    // The server's Process() must have returned before its listening socket is handed over for
    // delayed closing.
    EXPECT_LT(joined - lines.begin(), pushed - lines.begin()) << "the server stops before its socket is taken";

    // She comes back: a new port.
    Report({{_buddy, 3}, {bob, 3}});
    _manager->RunPass();
    // The returning buddy is given 5691 rather than her old 5689.
    EXPECT_EQ(_askedPorts, (std::vector<int>{5689, 5690, 5691}));

    // Her old listening socket closes 1800 s after it was withdrawn.
    EXPECT_EQ(log.CountContaining("Closing delayed close socket"), 0u);
    // 1799 s after withdrawal, nothing has closed yet; adding 2 more seconds makes 1801, which
    // crosses 1800 and closes the socket exactly once.
    _clock.Advance(1799);
    Report({{_buddy, 3}, {bob, 3}});
    _manager->RunPass();
    EXPECT_EQ(log.CountContaining("Closing delayed close socket"), 0u);
    _clock.Advance(2);
    Report({{_buddy, 3}, {bob, 3}});
    _manager->RunPass();
    EXPECT_EQ(log.CountContaining("Closing delayed close socket"), 1u);
}

TEST_F(DaapShareManagerTest, ShareOnEveryInterfaceOnlyWithBonjourBroadcast)
{
    // With broadcast on, the record uses interface 0, while with broadcast off it uses loopback;
    // Local Address -1 also changes Machine ID to this value.
    ASSERT_TRUE(_config->Preferences().SetIntValue(u"Bonjour Broadcast", 1));
    ASSERT_TRUE(_config->Preferences().SetIntValue(u"Local Address", -1));
    DnssdClientProcessor processor(_buddy, 5689, _registrar);
    DaapShareRecord record = processor.MakeRecord();
    EXPECT_EQ(record.interfaceIndex, 0u);
    EXPECT_EQ(txtValue(record, "Machine ID"), "-1FFFFFFFF01");
    ASSERT_TRUE(_config->Preferences().SetIntValue(u"Bonjour Broadcast", 0));
    EXPECT_EQ(processor.MakeRecord().interfaceIndex, if_nametoindex("lo"));
}

TEST_F(DaapShareManagerTest, ARefusedRegistrationLeavesTheShareServing)
{
    _registrar->refuse = true;
    Grow(0, 2, {Song(1, "One")});
    tpn_test::LogCapture log;
    StartServer();
    // The refused registration is logged, yet the server still answers requests.
    EXPECT_TRUE(Eventually([&] { return log.Has("DNSServiceRegister failed"); }));
    EXPECT_EQ(Ask(*_client, "/server-info")->statusLine, "HTTP/1.1 200 OK");
}

} // namespace
} // namespace http_test
