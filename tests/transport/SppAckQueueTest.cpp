/*
 * Tests SppAckQueue on its own: queued records are deduplicated, capped and drained into one ACK
 * packet. Each record is 4 payload bytes: the first argument, the third, then the second in
 * big-endian order.
 */
#include "transport/SppAckQueue.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace {

TEST(SppAckQueueTest, BuildsOneAckPacketInQueueOrder) {
    SppAckQueue queue;
    SppUdpPacket packet;
    EXPECT_FALSE(queue.TakeAckPacket(packet));
    queue.Queue(5, 0x123, 2);
    queue.Queue(255, 10, 63);
    // The first record for (5, 0x123) is kept, so the payload below shows 2, not 3.
    queue.Queue(5, 0x123, 3); // same packet again: already owed
    ASSERT_TRUE(queue.TakeAckPacket(packet));
    EXPECT_EQ(packet.GetPacketType(), PACKET_TYPE_ACK);
    ASSERT_EQ(packet.GetPayloadSize(), 8);
    const unsigned char expected[] = {5, 2, 0x01, 0x23, 255, 63, 0, 10};
    EXPECT_EQ(std::vector<unsigned char>(packet.GetPayload(), packet.GetPayload() + 8),
              std::vector<unsigned char>(expected, expected + 8));
    EXPECT_EQ(queue.Size(), 0);
}

TEST(SppAckQueueTest, HoldsAt357Records) {
    SppAckQueue queue;
    // i/200 is 0 or 1 and i%200+10 runs from 10 to 209, so all 400 keys differ. Only the first 357
    // are held, and 357 × 4 gives the 1428-byte payload.
    for (int i = 0; i < 400; ++i)
        queue.Queue(i / 200, i % 200 + 10, 0);
    EXPECT_EQ(queue.Size(), 357);
    SppUdpPacket packet;
    ASSERT_TRUE(queue.TakeAckPacket(packet));
    EXPECT_EQ(packet.GetPayloadSize(), 1428);
}

TEST(SppAckQueueTest, RefusesInvalidRecordsLoudly) {
    tpn_test::LogCapture log;
    SppAckQueue queue;
    // A second argument of 1024 fails the record's validity check, which is reported as a logged
    // assertion.
    queue.Queue(1, 1024, 0);
    EXPECT_TRUE(log.Has(tpn_test::LogCapture::Assertion("record.IsValid()")));
}

} // namespace
