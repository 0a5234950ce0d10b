/*
 * Checks the DNS-SD bridge's plain helpers: which answers dnssdAddressOf accepts as an IPv4
 * address, and how processing, releasing and the local interface behave with no request open.
 */
#include <gtest/gtest.h>

#include <array>

#include "plugins/browse/DnssdBridge.h"

namespace {

// Only an A answer of exactly four bytes changes the address.
TEST(DnssdBridgeTest, AnAddressIsTakenOnlyFromAFourByteAnswer)
{
    const uint8_t bytes[16] = {127, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    struct Case {
        uint16_t type;
        uint16_t length;
        const void* data;
        bool taken;
    };
    // The rows are type 1 with lengths 4, 16, 3 and 0, type 28 with length 4, and type 1 with null
    // data. Only the first row is accepted.
    for (const Case& row : {Case{1, 4, bytes, true}, Case{1, 16, bytes, false}, Case{1, 3, bytes, false},
                            Case{1, 0, bytes, false}, Case{28, 4, bytes, false}, Case{1, 4, nullptr, false}}) {
        std::array<uint8_t, 4> address{10, 0, 0, 2};
        EXPECT_EQ(dnssdAddressOf(row.type, row.length, row.data, address.data()), row.taken) << row.length;
        EXPECT_EQ(address, row.taken ? (std::array<uint8_t, 4>{127, 0, 0, 1}) : (std::array<uint8_t, 4>{10, 0, 0, 2}));
    }
}

TEST(DnssdBridgeTest, NothingOpenIsNothingReady)
{
    DnssdRequest* requests[] = {nullptr, nullptr};
    EXPECT_EQ(dnssdProcessReady(requests, 2), 0u);
    EXPECT_EQ(dnssdProcessReady(nullptr, 0), 0u);
    dnssdRelease(nullptr);
    EXPECT_NE(dnssdLocalInterface(), 0u);
}

} // namespace
