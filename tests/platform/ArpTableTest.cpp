/*
 * Tests parsing of the kernel's ARP table text into ArpEntry records, lookup of complete entries,
 * reading the live system table, and resolving the loopback address. The sample table mixes valid
 * lines with broken ones to show which are dropped.
 */
#include "platform/ArpTable.h"

#include "platform/Ipv4Text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using tpn_test::ipv4;

const char* const kTable =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.1.1      0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
    "192.168.1.7      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "not-an-address   0x1         0x2         00:11:22:33:44:55     *        eth0\n"
    "192.168.1.9      0x1         0x2         00:11:22:zz:44:55     *        eth0\n"
    "192.168.1.10     0x1\n"
    "10.0.0.3         0x1         0x6         02:FC:00:00:00:05     *        wlan0\n";

TEST(ArpTableTest, ParsesTheKernelTextAndSkipsBrokenLines)
{
    std::vector<ArpEntry> entries = parseArpTable(kTable);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(ipv4("192.168.1.1"), entries[0].address);
    EXPECT_TRUE(entries[0].IsComplete());
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), entries[0].hardwareAddress);
    EXPECT_EQ("eth0", entries[0].device);
    EXPECT_FALSE(entries[1].IsComplete());
    EXPECT_EQ(0x6u, entries[2].flags);
    EXPECT_EQ((std::vector<unsigned char>{0x02, 0xfc, 0x00, 0x00, 0x00, 0x05}), entries[2].hardwareAddress);
    EXPECT_TRUE(parseArpTable("").empty());
    EXPECT_TRUE(parseArpTable("IP address       HW type     Flags       HW address            Mask     Device\n").empty());
}

TEST(ArpTableTest, OnlyCompleteEntriesAnswer)
{
    std::vector<ArpEntry> entries = parseArpTable(kTable);
    std::vector<unsigned char> hardware;
    ASSERT_TRUE(findCompleteArpEntry(entries, ipv4("192.168.1.1"), hardware));
    EXPECT_EQ(6u, hardware.size());
    hardware.clear();
    // An incomplete entry and an unknown address both fail without filling hardware.
    EXPECT_FALSE(findCompleteArpEntry(entries, ipv4("192.168.1.7"), hardware));
    EXPECT_FALSE(findCompleteArpEntry(entries, ipv4("192.168.1.99"), hardware));
    EXPECT_TRUE(hardware.empty());
}

TEST(ArpTableTest, TheSystemTableCanBeRead)
{
    std::vector<ArpEntry> entries;
    EXPECT_TRUE(readArpTable(entries));
}

TEST(ArpTableTest, LoopbackAddressIsNeverResolved)
{
    std::vector<unsigned char> hardware;
    // Loopback fails within the 100 ms budget and leaves hardware empty.
    EXPECT_FALSE(resolveHardwareAddress(ipv4("127.0.0.1"), hardware, std::chrono::milliseconds(100)));
    EXPECT_TRUE(hardware.empty());
}

} // namespace
