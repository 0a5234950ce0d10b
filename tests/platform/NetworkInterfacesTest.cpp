/*
 * Checks that an interface table is built from a getifaddrs-style list, with one row per interface
 * name carrying its index, loopback flag, hardware bytes and IPv4 addresses, and that rows can be
 * found by address. InterfaceListFixture builds such a list in memory, so the first test controls
 * every entry. The second test reads this machine's real interfaces and the route toward the
 * loopback address.
 */
#include "platform/NetworkInterfaces.h"

#include "platform/Ipv4Text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using tpn_test::ipv4;

// A getifaddrs-shaped list built by hand: entries are linked in the order added.
class InterfaceListFixture {
public:
    // Adds an AF_PACKET entry carrying the interface index and hardware bytes. The hardware vector
    // may hold at most the eight bytes of sll_addr, and its size becomes sll_halen, so an empty
    // vector gives a zero-length address.
    void AddLink(const char* name, unsigned flags, int index, std::vector<unsigned char> hardware)
    {
        sockaddr_ll& link = _links.emplace_back();
        link.sll_family = AF_PACKET;
        link.sll_ifindex = index;
        // The hardware type follows the loopback flag alone; every other entry is marked Ethernet.
        link.sll_hatype = (flags & IFF_LOOPBACK) ? ARPHRD_LOOPBACK : ARPHRD_ETHER;
        link.sll_halen = static_cast<unsigned char>(hardware.size());
        std::copy(hardware.begin(), hardware.end(), link.sll_addr);
        Add(name, flags, reinterpret_cast<sockaddr*>(&link));
    }
    void AddIpv4(const char* name, unsigned flags, const char* address)
    {
        sockaddr_in& entry = _addresses.emplace_back();
        entry.sin_family = AF_INET;
        entry.sin_addr.s_addr = ipv4(address);
        Add(name, flags, reinterpret_cast<sockaddr*>(&entry));
    }
    void AddWithoutAddress(const char* name, unsigned flags) { Add(name, flags, nullptr); }
    // Null for an empty list; otherwise the first entry, from which ifa_next leads through the
    // rest in the order they were added.
    const ifaddrs* List() const { return _entries.empty() ? nullptr : &_entries.front(); }

private:
    // Stores the name's pointer, not a copy, so the name must outlive the list; string literals
    // do. Resetting the entry leaves ifa_next null, which ends the list at the newest entry until
    // another is linked after it.
    void Add(const char* name, unsigned flags, sockaddr* address)
    {
        ifaddrs& entry = _entries.emplace_back();
        entry = ifaddrs{};
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = address;
        if (_entries.size() > 1)
            _entries[_entries.size() - 2].ifa_next = &entry;
    }

    // Deques keep earlier elements in place when one is added at the end, so the ifa_next and
    // ifa_addr pointers into them stay valid.
    std::deque<ifaddrs> _entries;
    std::deque<sockaddr_ll> _links;
    std::deque<sockaddr_in> _addresses;
};

TEST(NetworkInterfacesTest, TableHasOneRowPerInterfaceWithItsAddresses)
{
    InterfaceListFixture list;
    list.AddLink("lo", IFF_UP | IFF_LOOPBACK, 1, {0, 0, 0, 0, 0, 0});
    list.AddLink("eth0", IFF_UP, 2, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    list.AddLink("tun0", IFF_UP, 3, {});
    list.AddIpv4("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    list.AddIpv4("eth0", IFF_UP, "192.168.1.20");
    list.AddIpv4("eth0", IFF_UP, "192.168.1.21");
    list.AddIpv4("tun0", IFF_UP, "10.8.0.2");
    // An entry without an address must add neither a row nor an address for tun0.
    list.AddWithoutAddress("tun0", IFF_UP);

    std::vector<NetworkInterface> table = buildInterfaceTable(list.List());
    // Rows come one per name, in the order names first appear, though each name appears in up to
    // three entries.
    ASSERT_EQ(3u, table.size());
    EXPECT_EQ("lo", table[0].name);
    EXPECT_TRUE(table[0].isLoopback);
    EXPECT_EQ(1u, table[0].index);
    // The loopback's six bytes are kept as an address even though each of them is zero; only
    // tun0's zero-length address is empty.
    EXPECT_EQ(6u, table[0].hardwareAddress.size());
    EXPECT_EQ("eth0", table[1].name);
    EXPECT_FALSE(table[1].isLoopback);
    EXPECT_EQ(2u, table[1].index);
    EXPECT_EQ((std::vector<uint32_t>{ipv4("192.168.1.20"), ipv4("192.168.1.21")}), table[1].ipv4Addresses);
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), table[1].hardwareAddress);
    EXPECT_TRUE(table[2].hardwareAddress.empty());

    // Lookup returns a pointer into the table itself, so it is compared with the row's own
    // address; an address held by no row gives null.
    EXPECT_EQ(&table[1], findInterfaceWithAddress(table, ipv4("192.168.1.21")));
    EXPECT_EQ(&table[2], findInterfaceWithAddress(table, ipv4("10.8.0.2")));
    EXPECT_EQ(nullptr, findInterfaceWithAddress(table, ipv4("192.168.1.22")));
    EXPECT_TRUE(buildInterfaceTable(nullptr).empty());
}

TEST(NetworkInterfacesTest, LoopbackOfThisMachine)
{
    std::vector<NetworkInterface> table;
    // Reads this machine's interfaces, so the test relies on a loopback interface holding
    // 127.0.0.1.
    ASSERT_TRUE(readInterfaceTable(table));
    uint32_t source = 0;
    ASSERT_TRUE(findSourceAddressToward(ipv4("127.0.0.1"), source));
    EXPECT_EQ(ipv4("127.0.0.1"), source);
    const NetworkInterface* row = findInterfaceWithAddress(table, source);
    ASSERT_NE(nullptr, row);
    EXPECT_TRUE(row->isLoopback);
    // The row's index must agree with the kernel's own index for that name.
    EXPECT_EQ(if_nametoindex(row->name.c_str()), row->index);
}

} // namespace
