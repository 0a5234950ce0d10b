/*
 * Checks the SPP datagram header against fixed byte vectors, and checks the order in which
 * receive-side checks run along with the exact log texts they emit. It then covers transmission
 * stamping of outgoing packets, the rendezvous payload encoding and the retransmit time-out
 * estimator. Packet tests build a header through Init, SetStreamId and WriteChecksum, then inspect
 * or corrupt raw bytes through GetDatagram. LogCapture collects log lines and logged assertions so
 * that refusals can be matched by their text.
 */
#include "transport/SppUdpPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/LogCapture.h"
#include "transport/RdvPayload.h"
#include "transport/SppRttEstimator.h"

namespace {

using tpn_test::LogCapture;

// Copies the first SPP_HEADER_SIZE bytes, which the vectors below show to be 12. Signature,
// version and type sit in bytes 0 to 2, a stream id of 5 lands in byte 6, the payload size is
// big-endian in bytes 8 and 9, and bytes 10 and 11 hold what WriteChecksum writes.
std::vector<unsigned char> Header(const SppUdpPacket& packet) {
    return {packet.GetDatagram(), packet.GetDatagram() + SPP_HEADER_SIZE};
}

// Keep-alive carries type 0x08 and abort carries 0x0A; comparing whole fixed vectors means any
// change to the field layout or the checksum shows up here.
TEST(SppUdpPacketTest, ControlPacketsMatchTheWireVectors) {
    SppUdpPacket keepAlive;
    keepAlive.Init(PACKET_TYPE_KEEP_ALIVE, 0, nullptr);
    keepAlive.WriteChecksum();
    EXPECT_EQ(Header(keepAlive),
              (std::vector<unsigned char>{0xCE, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0, 0xA8, 0xE7}));

    SppUdpPacket abort;
    abort.Init(PACKET_TYPE_ABORT_STREAM, 0, nullptr);
    abort.SetStreamId(5);
    abort.WriteChecksum();
    EXPECT_EQ(Header(abort),
              (std::vector<unsigned char>{0xCE, 0x01, 0x0A, 0, 0, 0, 0x05, 0, 0, 0, 0xE4, 0x2E}));
}

// A default-constructed incoming packet already holds a data header (type 0x20) with zero size and
// zero checksum, and an outgoing packet starts with no send recorded and time stamp 0.
TEST(SppUdpPacketTest, ANewPacketIsAnEmptyDataHeader) {
    UdpPacketIn packet;
    EXPECT_EQ(Header(packet), (std::vector<unsigned char>{0xCE, 0x01, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    UdpPacketOut out;
    EXPECT_TRUE(out.IsNeverSent());
    EXPECT_EQ(out.GetTimeStamp(0), 0u);
}

// Flipping any one of the 96 header bits must make CheckReceived refuse the packet, through
// whichever of the size, signature, version or checksum checks catches it. Each flip works on a
// fresh copy of the valid header, and the ASSERT first proves the unflipped header passes.
TEST(SppUdpPacketTest, EverySingleBitFlipOfTheHeaderFailsACheck) {
    SppUdpPacket keepAlive;
    keepAlive.Init(PACKET_TYPE_KEEP_ALIVE, 0, nullptr);
    keepAlive.WriteChecksum();
    LogCapture log;
    ASSERT_TRUE(keepAlive.CheckReceived(3, SPP_HEADER_SIZE));
    for (int bit = 0; bit < SPP_HEADER_SIZE * 8; ++bit) {
        SppUdpPacket flipped = keepAlive;
        flipped.GetDatagram()[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
        EXPECT_FALSE(flipped.CheckReceived(3, SPP_HEADER_SIZE)) << "bit " << bit;
    }
}

// Only the header is covered by the checksum: flipping a payload byte leaves CheckReceived
// passing.
TEST(SppUdpPacketTest, ChangedPayloadBytesWithAnIntactHeaderPass) {
    SppUdpPacket packet;
    const char data[] = "payload";
    packet.Init(PACKET_TYPE_DATA, sizeof data, data);
    packet.WriteChecksum();
    packet.GetPayload()[2] ^= 0xFF;
    EXPECT_TRUE(packet.CheckReceived(3, packet.GetDatagramSize()));
}

// One refusal case: corrupt mutates a freshly checksummed empty data packet, and texts lists every
// expected log message in order.
struct CheckCase {
    const char* name;
    void (*corrupt)(SppUdpPacket&);
    int receivedSize; // 0: the header's own datagram size
    std::vector<std::string> texts;
};

// Writes the header's payload size field big-endian into bytes 8 and 9; 1429 becomes 0x05 0x95.
void SetPayloadSizeField(SppUdpPacket& packet, int size) {
    packet.GetDatagram()[8] = static_cast<unsigned char>(size >> 8);
    packet.GetDatagram()[9] = static_cast<unsigned char>(size);
}

// Cases are listed in the order CheckReceived applies its checks, and each one expects only the
// message of the first check it breaks. The two size checks log one line of their own; every later
// failure is followed by the generic INVALID PACKET line naming socket 7.
TEST(SppUdpPacketTest, ChecksRunInOrderWithTheirTexts) {
    const std::string invalid = "SppUdpConnection::readPacket(sock=7): INVALID PACKET";
    // Size mismatch also zeroes the signature, yet only the size text appears; the signature case
    // also breaks the version, yet only the signature text appears. Cases that change a field and
    // call WriteChecksum again isolate that field check from the checksum check. 1429 is one above
    // the maximum payload, and byte 4 set to 4 reads as packet number 1024.
    const std::vector<CheckCase> cases = {
        {"too small", [](SppUdpPacket&) {}, 11, {"SppUdpConnection::readPacket(sock=7): packet size is too small."}},
        {"size mismatch", [](SppUdpPacket& p) { p.GetDatagram()[0] = 0; }, 20,
         {"SppUdpConnection::readPacket(sock=7): payload size of 0 is not matching read size of 20"}},
        {"signature", [](SppUdpPacket& p) { p.GetDatagram()[0] = 0xAB; p.GetDatagram()[1] = 9; }, 0,
         {"SppUdpPacket: unknown packet signature - 'ab'.\n", invalid}},
        {"version", [](SppUdpPacket& p) { p.GetDatagram()[1] = 2; }, 0,
         {"SppUdpPacket: protocol version mismatch\n", invalid}},
        {"payload 1429 in 1441 bytes", [](SppUdpPacket& p) { SetPayloadSizeField(p, 1429); p.WriteChecksum(); }, 0,
         {"SppUdpPacket: payload size of 1429 is larger than max", invalid}},
        {"checksum", [](SppUdpPacket& p) { p.GetDatagram()[11] ^= 1; }, 0,
         {"SppUdpPacket: invalid checksum.\n", invalid}},
        {"packet number", [](SppUdpPacket& p) { p.GetDatagram()[4] = 4; p.WriteChecksum(); }, 0,
         {"SppUdpPacket: packet number 1024 is not valid", invalid}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        SppUdpPacket packet;
        packet.Init(PACKET_TYPE_DATA, 0, nullptr);
        packet.WriteChecksum();
        // The capture starts after Init and WriteChecksum, so only the refusal messages are
        // compared.
        LogCapture log;
        c.corrupt(packet);
        // A receivedSize of 0 uses the size the header now announces, so the read-size check
        // passes and a later check is reached; in the payload case that is 12 + 1429 = 1441.
        const int received = c.receivedSize ? c.receivedSize : packet.GetDatagramSize();
        EXPECT_FALSE(packet.CheckReceived(7, received));
        EXPECT_EQ(log.Messages(), c.texts);
    }
}

// SPP_MAX_PAYLOAD_SIZE plus the 12-byte header gives 1440, the largest datagram CheckReceived
// accepts.
TEST(SppUdpPacketTest, TheLargestDatagramPasses) {
    SppUdpPacket packet;
    std::vector<unsigned char> data(SPP_MAX_PAYLOAD_SIZE, 0x5A);
    packet.Init(PACKET_TYPE_DATA, SPP_MAX_PAYLOAD_SIZE, data.data());
    packet.WriteChecksum();
    EXPECT_EQ(packet.GetDatagramSize(), 1440);
    EXPECT_TRUE(packet.CheckReceived(7, 1440));
}

// Bad arguments are reported as logged assertions rather than ending the test, so every call runs.
// The four cases are a type above one byte, a payload one past the maximum, a non-zero size with a
// null buffer, and stream id 256 above SPP_MAX_STREAM_ID.
TEST(SppUdpPacketTest, InitChecksItsArguments) {
    LogCapture log;
    SppUdpPacket packet;
    packet.Init(0x120, 0, nullptr);
    packet.Init(PACKET_TYPE_DATA, 1429, nullptr);
    packet.SetStreamId(256);
    EXPECT_TRUE(log.Has(LogCapture::Assertion("(packetType & 0xff) == packetType")));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("payloadSize <= SPP_MAX_PAYLOAD_SIZE")));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("0 == payloadSize || payloadBuffer != NULL")));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("streamId >= 0 && streamId <= SPP_MAX_STREAM_ID")));
}

// The first StampTransmission is the original send and leaves the counter at 0; each later one
// adds one, modulo 64, so the 65th send (index 64) reads 0 again. GetTimeStamp(0) is the most
// recent stamp, 65 × 10 = 650.
TEST(UdpPacketOutTest, RetransmitCountersWrapAt64) {
    UdpPacketOut packet;
    packet.InitData(3, 1, "abc");
    std::vector<int> counters;
    for (uint32_t send = 1; send <= 65; ++send) {
        packet.StampTransmission(send * 10);
        counters.push_back(packet.GetRetransmitCounter());
    }
    EXPECT_EQ(counters[0], 0);
    EXPECT_EQ(counters[1], 1);
    EXPECT_EQ(counters[2], 2);
    EXPECT_EQ(counters[63], 63);
    EXPECT_EQ(counters[64], 0);
    EXPECT_EQ(packet.GetTimeStamp(0), 650u);
}

// UndoStamp rolls back only the latest stamp. Undoing the first send restores the never-sent
// state. Undoing the retransmission at 300 restores counter 0 and the last transmission time 200
// from the send before it.
TEST(UdpPacketOutTest, AFailedFirstSendKeepsCounterZero) {
    UdpPacketOut packet;
    packet.InitData(3, 1, "abc");
    packet.StampTransmission(100);
    packet.UndoStamp();
    EXPECT_TRUE(packet.IsNeverSent());
    EXPECT_EQ(packet.GetRetransmitCounter(), 0);
    EXPECT_EQ(packet.GetTimeStamp(0), 0u);
    packet.StampTransmission(200);
    EXPECT_EQ(packet.GetRetransmitCounter(), 0);
    EXPECT_EQ(packet.GetTimeStamp(0), 200u);
    packet.StampTransmission(300);
    packet.UndoStamp();
    EXPECT_FALSE(packet.IsNeverSent());
    EXPECT_EQ(packet.GetRetransmitCounter(), 0);
    EXPECT_EQ(packet.GetLastTransmissionTime(), 200u);
}

// Build writes the number as four big-endian bytes, then location and peer name, each with a
// terminating zero byte: 4 + 4 + 5 = 13.
TEST(RdvPayloadTest, RoundTrip) {
    RdvPayload payload(0x01020304, "loc", "peer");
    unsigned char buffer[64];
    const int size = payload.Build(buffer, sizeof buffer);
    ASSERT_EQ(size, 13);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    RdvPayload parsed;
    ASSERT_TRUE(parsed.Parse(buffer, size));
    EXPECT_EQ(parsed.GetNumber(), 0x01020304u);
    EXPECT_EQ(parsed.GetLocation(), "loc");
    EXPECT_EQ(parsed.GetPeerName(), "peer");
}

// Parse accepts exactly a number, two zero-terminated texts and nothing after; anything shorter,
// longer or unterminated is refused.
TEST(RdvPayloadTest, RefusesMalformedPayloads) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"shorter than the number", std::string("\0\0\0", 3)},
        {"location without terminator", std::string("\0\0\0\1loc", 7)},
        {"peer name without terminator", std::string("\0\0\0\1loc\0peer", 12)},
        {"a third text", std::string("\0\0\0\1loc\0peer\0x\0", 15)},
        {"a trailing byte", std::string("\0\0\0\1loc\0peer\0\0", 14)},
    };
    for (const auto& [name, bytes] : cases) {
        // Starting from a filled payload shows that a refused Parse clears the earlier texts and
        // marks the payload invalid.
        RdvPayload parsed(9, "stale", "stale");
        EXPECT_FALSE(parsed.Parse(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())))
            << name;
        EXPECT_FALSE(parsed.IsValid()) << name;
        EXPECT_EQ(parsed.GetLocation(), "") << name;
        EXPECT_EQ(parsed.GetPeerName(), "") << name;
    }
    // Six bytes make the smallest valid payload: number 0 and two empty texts.
    RdvPayload empty;
    EXPECT_TRUE(empty.Parse(reinterpret_cast<const unsigned char*>("\0\0\0\0\0\0"), 6));
}

// Samples are given in milliseconds while the getters return seconds. With the default config the
// time-out starts at 0.5 s and the smoothed RTT at 0.5 / 1.3 ≈ 0.3846; a 100 ms sample leaves both
// where they were.
TEST(SppRttEstimatorTest, FollowsSamplesWithinTheBounds) {
    SppConfig config;
    SppRttEstimator estimator(config);
    EXPECT_DOUBLE_EQ(estimator.GetRetransmitTimeout(), 0.5);
    EXPECT_NEAR(estimator.GetSmoothedRtt(), 0.3846, 1e-4);

    estimator.AddSample(100);
    EXPECT_DOUBLE_EQ(estimator.GetRetransmitTimeout(), 0.5);
    EXPECT_NEAR(estimator.GetSmoothedRtt(), 0.3846, 1e-4);

    estimator.Reset();
    // After Reset, a 2000 ms sample gives 0.8 × 0.3846 + 0.2 × 2.0 ≈ 0.7077, and the time-out is
    // 1.3 times that, 0.92.
    estimator.AddSample(2000);
    EXPECT_NEAR(estimator.GetSmoothedRtt(), 0.7077, 1e-4);
    EXPECT_NEAR(estimator.GetRetransmitTimeout(), 0.92, 1e-9);
    EXPECT_DOUBLE_EQ(estimator.GetLastSample(), 2.0);
}

// Each BackOff multiplies the time-out by 1.1 up to a 5.0 s ceiling (4.5 → 4.95 → 5.0 → 5.0), and
// the smoothed RTT follows as time-out / 1.3.
TEST(SppRttEstimatorTest, BacksOffUpToTheCeiling) {
    SppConfig config;
    config._minRetransmitTimeout = 4.5; // starts the time-out at 4.5 s
    SppRttEstimator estimator(config);
    const double expected[] = {4.95, 5.0, 5.0};
    for (double timeout : expected) {
        estimator.BackOff();
        EXPECT_NEAR(estimator.GetRetransmitTimeout(), timeout, 1e-9);
        EXPECT_NEAR(estimator.GetSmoothedRtt(), timeout / 1.3, 1e-9);
    }
}

// The 0.5 s time-out becomes 500 ms, and an elapsed time counts as overdue only when strictly
// greater.
TEST(SppRttEstimatorTest, OverdueMeansLongerThanTheTruncatedTimeout) {
    SppConfig config;
    SppRttEstimator estimator(config);
    EXPECT_FALSE(estimator.IsOverdue(500));
    EXPECT_TRUE(estimator.IsOverdue(501));
}

} // namespace
