/*
 * Exercises the local-interface and server-reachability helpers against real loopback sockets, so
 * the only routes involved are those to 127.0.0.1. Named servers go through TableResolver, which
 * lets a test fix exactly which addresses a name yields and in what order; numeric servers are
 * passed without a resolver. Each test presets its output variables to non-zero or marker values,
 * so it can tell whether a failing call clears them or leaves them alone. LogCapture collects log
 * lines for the checks that look at messages.
 */
#include "network/LocalInterface.h"

#include "network/LoopbackSockets.h"
#include "platform/Ipv4Text.h"
#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using tpn_test::ipv4;

using tpn_test::LogCapture;

// Answers the names it was given, and nothing else.
class TableResolver : public HostResolver {
public:
    explicit TableResolver(std::map<std::string, std::vector<uint32_t>> table) : _table(std::move(table)) {}
    bool ResolveIpv4(const std::string& name, std::vector<uint32_t>& addresses) const override
    {
        // Unknown names report failure and leave `addresses` as the caller passed it. Known names
        // replace it with the whole stored list in its stored order, which lets a test choose
        // which address is offered first.
        auto found = _table.find(name);
        if (found == _table.end())
            return false;
        addresses = found->second;
        return true;
    }

private:
    std::map<std::string, std::vector<uint32_t>> _table;
};

TEST(LocalInterfaceTest, LoopbackDestinationUsesTheLoopbackRule)
{
    // Marker values: the call must overwrite `local`, but for a loopback destination it must leave
    // `mac` exactly as it was.
    uint32_t local = 12345;
    std::string mac = "untouched";
    ASSERT_TRUE(getLocalAddressForDestination(ipv4("127.0.0.1"), local, mac));
    EXPECT_EQ(ipv4("127.0.0.1"), local);
    EXPECT_EQ("untouched", mac);
}

TEST(LocalInterfaceTest, TestServerConnection)
{
    LogCapture log;
    tpn_test::LoopbackListener listener;
    uint32_t local = 0;
    // testServerConnection takes the port in network byte order, hence the htons below; port 0
    // must fail.
    EXPECT_FALSE(testServerConnection(0, local, ipv4("127.0.0.1")));
    ASSERT_TRUE(testServerConnection(htons(listener.Port()), local, ipv4("127.0.0.1")));
    EXPECT_EQ(ipv4("127.0.0.1"), local);
    EXPECT_TRUE(log.Has("Socket test successful."));
}

TEST(LocalInterfaceTest, TestServerConnectionToAClosedPortFails)
{
    LogCapture log;
    // The port of a listener that has already closed, so a connection to it is refused.
    uint16_t port = ntohs(tpn_test::closedLoopbackAddress().sin_port);
    uint32_t local = 0;
    EXPECT_FALSE(testServerConnection(htons(port), local, ipv4("127.0.0.1")));
    EXPECT_TRUE(log.Has("Failed to create a test socket"));
}

TEST(LocalInterfaceTest, NumericServerAddressWithAListeningServer)
{
    tpn_test::LoopbackListener listener;
    uint32_t server = 0, local = 0;
    std::string mac;
    // Unlike testServerConnection, findLocalInterfaceToServer takes the port in host byte order,
    // straight from Port().
    ASSERT_TRUE(findLocalInterfaceToServer("127.0.0.1", listener.Port(), server, local, mac));
    EXPECT_EQ(ipv4("127.0.0.1"), server);
    EXPECT_EQ(ipv4("127.0.0.1"), local);
}

TEST(LocalInterfaceTest, PortZeroNeverSucceedsEvenWhenTheRouteIsFound)
{
    // Outputs start at 1 so the test can see that a failing call resets both to 0, even though the
    // loopback route itself was found.
    uint32_t server = 1, local = 1;
    std::string mac;
    EXPECT_FALSE(findLocalInterfaceToServer("127.0.0.1", 0, server, local, mac));
    EXPECT_EQ(0u, server);
    EXPECT_EQ(0u, local);
    EXPECT_FALSE(checkServerAddress(mac, ipv4("127.0.0.1"), local, 0));
}

TEST(LocalInterfaceTest, HostNameStartingWithADigitIsResolved)
{
    tpn_test::LoopbackListener listener;
    // A name that begins with a digit must still be handled as a host name and reach the resolver,
    // not be read as a numeric address.
    TableResolver resolver({{"1rdv.example.test", {ipv4("127.0.0.1")}}});
    uint32_t server = 0, local = 0;
    std::string mac;
    ASSERT_TRUE(findLocalInterfaceToServer("1rdv.example.test", listener.Port(), server, local, mac,
                                           resolver));
    EXPECT_EQ(ipv4("127.0.0.1"), server);
    EXPECT_EQ(ipv4("127.0.0.1"), local);
}

TEST(LocalInterfaceTest, EveryResolvedAddressIsTriedUntilOneAnswers)
{
    tpn_test::LoopbackListener listener; // on 127.0.0.1 only: 127.0.0.2 refuses
    TableResolver resolver({{"rdv.example.test", {ipv4("127.0.0.2"), ipv4("127.0.0.1")}}});
    uint32_t server = 0, local = 0;
    std::string mac;
    ASSERT_TRUE(findLocalInterfaceToServer("rdv.example.test", listener.Port(), server, local, mac,
                                           resolver));
    EXPECT_EQ(ipv4("127.0.0.1"), server);
}

TEST(LocalInterfaceTest, UnresolvableOrUnreachableNamesClearTheOutputs)
{
    uint16_t port = ntohs(tpn_test::closedLoopbackAddress().sin_port);
    TableResolver resolver({{"down.example.test", {ipv4("127.0.0.1")}}});
    // One name the resolver does not know and one that resolves to a closed port: both must fail
    // and reset the outputs from their preset 7 to 0.
    for (const char* name : {"unknown.example.test", "down.example.test"}) {
        uint32_t server = 7, local = 7;
        std::string mac;
        EXPECT_FALSE(findLocalInterfaceToServer(name, port, server, local, mac, resolver)) << name;
        EXPECT_EQ(0u, server) << name;
        EXPECT_EQ(0u, local) << name;
    }
}

TEST(LocalInterfaceTest, HostOnLocalNetwork)
{
    // An empty third MAC gives false, and so does a zero address; equal MACs with a non-zero
    // address give true.
    EXPECT_FALSE(isHostOnLocalNetwork("00:1A:2B:3C:4D:5E", ipv4("192.0.2.1"), ""));
    EXPECT_FALSE(isHostOnLocalNetwork("00:1A:2B:3C:4D:5E", 0, "00:1A:2B:3C:4D:5E"));
    EXPECT_TRUE(isHostOnLocalNetwork("00:1A:2B:3C:4D:5E", ipv4("192.0.2.1"), "00:1A:2B:3C:4D:5E"));
    // Loopback has no neighbour entry: the active look-up gives up.
    EXPECT_FALSE(isHostOnLocalNetwork("00:1A:2B:3C:4D:5E", ipv4("127.0.0.1"), "02:00:00:00:00:01"));
}

} // namespace
