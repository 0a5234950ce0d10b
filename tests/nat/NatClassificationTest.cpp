/*
 * Checks classifyNatTests on hand-built records, with no sockets involved. fill builds six
 * finished tests from socket A's three mapped ports and from whether tests 4 and 5 were answered
 * on socket B. classify passes fixed server names and ports, which then appear in the log. The
 * cases pin down how the mapping pattern and the filtering combine into one category, when the
 * no-NAT line is logged, and how an incomplete early test yields 2 and logs its 0-based index,
 * mapped address and port.
 */
#include "nat/NatClassification.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

constexpr uint32_t kHost = 0xC6336402;   // 198.51.100.2
constexpr uint32_t kPublic = 0xC000020A; // 192.0.2.10
constexpr uint32_t kServer = 0xC0000201;

// Six completed tests: mapped ports p1..p3 for socket A (local port 6000),
// and test 4, 5 answered or not on socket B (local 6001, mapped 7001).
void fill(NatTestRecords& records, uint32_t mapped, int p1, int p2, int p3, bool test4, bool test5)
{
    const int mappedPorts[6] = {p1, p2, p3, test4 ? 7001 : 0, test5 ? 7001 : 0, 7001};
    for (int i = 0; i < 6; ++i) {
        records[i] = NatTestRecord{i + 1, kHost, i < 3 ? 6000 : 6001, mappedPorts[i] ? mapped : 0, mappedPorts[i],
                                   kServer, 3478};
    }
}

NatCategory classify(const NatTestRecords& records)
{
    return classifyNatTests(records, "stun1", 3478, "stun2", 3479);
}

TEST(NatClassification, MappingAndFilteringFoldIntoTheCategory)
{
    struct Case {
        int p1, p2, p3;
        bool test4, test5;
        NatCategory expected;
    };
    // These cases show that equal ports give 0x10xx, that a step of +1 to +9 between consecutive
    // ports gives 0x21xx, and that any other pattern gives 0x22xx. Test 4 answered gives xx11,
    // only test 5 answered gives xx21, and neither gives xx41. For example, 40010, 40000, 40005
    // steps by -10 and then +5, and the +5 counts as small.
    const Case cases[] = {
        {40000, 40000, 40000, true, true, 0x1011},   // cone, open: the same value as no NAT
        {40000, 40000, 40000, false, true, 0x1021},  // cone, address-restricted
        {40000, 40000, 40000, false, false, 0x1041}, // cone, port-restricted
        {40000, 40000, 40000, true, false, 0x1011},  // test 4 alone decides the open filter
        {40000, 40002, 40004, false, false, 0x2141}, // small increments
        {40000, 40002, 40004, true, true, 0x2111},
        {40000, 41000, 39000, false, false, 0x2241}, // otherwise
        {40000, 41000, 39000, false, true, 0x2221},
        {40010, 40000, 40005, false, false, 0x2141}, // the second difference is 5
        {40000, 40010, 40020, false, false, 0x2241}, // 10 apart is no longer small
        {40000, 40009, 50000, false, false, 0x2141},
        {40000, 40000, 40001, false, false, 0x2141}, // two equal and one apart
        {40005, 40000, 39995, false, false, 0x2241}, // descending ports never count as close
    };
    for (const Case& c : cases) {
        NatTestRecords records;
        fill(records, kPublic, c.p1, c.p2, c.p3, c.test4, c.test5);
        EXPECT_EQ(classify(records), c.expected) << c.p1 << " " << c.p2 << " " << c.p3 << " " << c.test4 << c.test5;
    }
}

// The host's own address mapped to each socket's own local port, with tests 4 and 5 answered,
// gives 0x1011 and the no-NAT line.
TEST(NatClassification, HostSeenAsItselfIsNoNat)
{
    LogCapture log;
    NatTestRecords records;
    fill(records, kHost, 6000, 6000, 6000, true, true);
    // Socket B's records must show its own port 6001 rather than fill's 7001.
    for (int i = 3; i < 6; ++i)
        records[i].mappedPort = 6001;
    EXPECT_EQ(classify(records), 0x1011);
    EXPECT_TRUE(log.Has("No NAT detected when testing against STUN servers <stun1> & <stun2> at port 3478 & 3479"));
}

TEST(NatClassification, ConeWithPublicAddressIsNotReportedAsNoNat)
{
    LogCapture log;
    NatTestRecords records;
    fill(records, kPublic, 40000, 40000, 40000, true, true);
    EXPECT_EQ(classify(records), 0x1011);
    EXPECT_EQ(log.CountContaining("No NAT detected"), 0u);
}

// Even when the host's own address is seen, unanswered tests 4 and 5 give 0x1041 and suppress the
// no-NAT line.
TEST(NatClassification, NoNatNeedsEverySocketSeenOnItsOwnPort)
{
    LogCapture log;
    NatTestRecords records;
    fill(records, kHost, 6000, 6000, 6000, false, false);
    records[5].mappedPort = 6001;
    EXPECT_EQ(classify(records), 0x1041); // tests 4 and 5 unanswered: filtered, not "no NAT"
    EXPECT_EQ(log.CountContaining("No NAT detected"), 0u);
}

// Zeroing the mapped port, local port, server port or server address of one of the first three
// tests fails the run with 2. The pointer-to-member picks either an int32 field or the uint32
// address field.
TEST(NatClassification, IncompleteEarlyTestGivesTwoAndNamesItsPosition)
{
    struct Case {
        int test;           // 0-based
        int32_t NatTestRecord::*field;
        uint32_t NatTestRecord::*address;
    };
    const Case cases[] = {
        {1, &NatTestRecord::mappedPort, nullptr},
        {0, &NatTestRecord::localPort, nullptr},
        {2, &NatTestRecord::serverPort, nullptr},
        {2, nullptr, &NatTestRecord::serverAddress},
    };
    for (const Case& c : cases) {
        LogCapture log;
        NatTestRecords records;
        fill(records, kPublic, 40000, 40000, 40000, true, true);
        if (c.field)
            records[c.test].*c.field = 0;
        else
            records[c.test].*c.address = 0;
        EXPECT_EQ(classify(records), 2);
        const NatTestRecord& failed = records[c.test];
        char expected[128];
        // Mirrors the log's format: the 0-based index, the mapped address as a signed 32-bit
        // number, and the mapped port.
        snprintf(expected, sizeof(expected), "NAT test %d failed with NAT Address %ld:%d", c.test,
                 static_cast<long>(static_cast<int32_t>(failed.mappedAddress)), failed.mappedPort);
        EXPECT_TRUE(log.Has(expected)) << expected;
    }
}

TEST(NatClassification, UnansweredSecondTestLogsZeros)
{
    LogCapture log;
    NatTestRecords records;
    fill(records, kPublic, 40000, 40000, 40000, true, true);
    records[1].mappedAddress = 0;
    records[1].mappedPort = 0;
    EXPECT_EQ(classify(records), 2);
    EXPECT_TRUE(log.Has("NAT test 1 failed with NAT Address 0:0"));
    // The failure is the only line logged, at level 3.
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, 3);
}

TEST(NatClassification, MappedAddressIsLoggedAsASignedNumber)
{
    LogCapture log;
    NatTestRecords records;
    fill(records, kPublic, 40000, 40000, 40000, true, true);
    // Read as a signed 32-bit number, 0xC000020A is 3221225994 - 4294967296 = -1073741302, which
    // is the figure the log shows.
    records[0].serverPort = 0; // answered, but incomplete
    EXPECT_EQ(classify(records), 2);
    EXPECT_TRUE(log.Has("NAT test 0 failed with NAT Address -1073741302:40000"));
}

} // namespace
