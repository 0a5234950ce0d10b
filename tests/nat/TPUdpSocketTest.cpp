/*
 * Tests TPUdpSocket over loopback: binding, sending and receiving datagrams with their sender,
 * timeouts, and refusal of bad arguments. receive wraps GetDatagram with a 64 KiB buffer and
 * returns the verdict, the bytes and the sender together. Most tests pair a receiver and a sender
 * on system-chosen ports and read back what was sent.
 */
#include "nat/TPUdpSocket.h"

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct Datagram {
    bool ok;
    std::string bytes;
    uint32_t ip;
    uint16_t port;
};

// count starts at -1 and bytes are copied only when count > 0, so a timeout and an empty datagram
// both leave bytes empty; ok is what tells them apart.
Datagram receive(TPUdpSocket& socket, int timeoutMs)
{
    std::vector<unsigned char> buffer(65536);
    int count = -1;
    Datagram result{};
    result.ok = socket.GetDatagram(buffer.data(), static_cast<int>(buffer.size()), &count, &result.ip, &result.port,
                                   timeoutMs);
    if (count > 0)
        result.bytes.assign(buffer.begin(), buffer.begin() + count);
    return result;
}

TEST(TPUdpSocket, LoopbackMeansAllInterfacesAndASpecificAddressIsKept)
{
    TPUdpSocket any;
    ASSERT_TRUE(any.OpenPort(kLoopback, 0));
    EXPECT_NE(any.BoundPort(), 0);
    EXPECT_EQ(any.BoundAddress(), 0u);

    TPUdpSocket specific;
    ASSERT_TRUE(specific.OpenPort(0x7F000002, 0));
    EXPECT_EQ(specific.BoundAddress(), 0x7F000002u);
}

TEST(TPUdpSocket, FailedOpenLeavesTheSocketClosed)
{
    TPUdpSocket first;
    ASSERT_TRUE(first.OpenPort(0, 0));
    TPUdpSocket second;
    ASSERT_TRUE(second.OpenPort(0, 0));
    // first already holds that port. The failed reopen also closes what second had open and resets
    // its port to 0.
    EXPECT_FALSE(second.OpenPort(0, first.BoundPort()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.BoundPort(), 0);
    // An address that is not on this host cannot be bound.
    EXPECT_FALSE(second.OpenPort(0xC0000201, 0)); // not an address of this host
}

TEST(TPUdpSocket, TwoQueuedDatagramsAreReadOneAtATime)
{
    TPUdpSocket receiver;
    TPUdpSocket sender;
    ASSERT_TRUE(receiver.OpenPort(0, 0));
    ASSERT_TRUE(sender.OpenPort(0, 0));
    // Both datagrams are queued before any read.
    ASSERT_TRUE(sender.SendDatagram("first", 5, kLoopback, receiver.BoundPort()));
    ASSERT_TRUE(sender.SendDatagram("second!", 7, kLoopback, receiver.BoundPort()));

    // Each read returns exactly one datagram, in send order, with the sender's address and port.
    const Datagram one = receive(receiver, 1000);
    const Datagram two = receive(receiver, 1000);
    EXPECT_TRUE(one.ok);
    EXPECT_EQ(one.bytes, "first");
    EXPECT_EQ(one.ip, kLoopback);
    EXPECT_EQ(one.port, sender.BoundPort());
    EXPECT_TRUE(two.ok);
    EXPECT_EQ(two.bytes, "second!");
}

TEST(TPUdpSocket, TimeOutIsNotAFailure)
{
    TPUdpSocket receiver;
    ASSERT_TRUE(receiver.OpenPort(0, 0));
    // With nothing queued, 50 ms, 0 and -1 all return ok with no bytes; none of them blocks here.
    for (int timeoutMs : {50, 0, -1}) {
        const Datagram nothing = receive(receiver, timeoutMs);
        EXPECT_TRUE(nothing.ok) << timeoutMs;
        EXPECT_TRUE(nothing.bytes.empty()) << timeoutMs;
    }
}

TEST(TPUdpSocket, EmptyDatagramFailsTheRead)
{
    TPUdpSocket receiver;
    ASSERT_TRUE(receiver.OpenPort(0, 0));
    // A plain socket is used because SendDatagram refuses a zero length, as BadArgumentsAreRefused
    // shows.
    const int raw = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(raw, -1);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(kLoopback);
    destination.sin_port = htons(receiver.BoundPort());
    ASSERT_EQ(sendto(raw, "", 0, 0, reinterpret_cast<sockaddr*>(&destination), sizeof(destination)), 0);
    close(raw);
    // A zero-byte datagram fails the read, unlike a timeout.
    EXPECT_FALSE(receive(receiver, 1000).ok);
}

TEST(TPUdpSocket, BadArgumentsAreRefused)
{
    LogCapture log;
    TPUdpSocket closed;
    EXPECT_FALSE(closed.SendDatagram("x", 1, kLoopback, 9));

    TPUdpSocket open;
    ASSERT_TRUE(open.OpenPort(0, 0));
    EXPECT_FALSE(open.SendDatagram(nullptr, 1, kLoopback, 9));
    EXPECT_FALSE(open.SendDatagram("x", 0, kLoopback, 9));
    // Address 0 and port 0 give no destination, and the socket was never connected.
    EXPECT_FALSE(open.SendDatagram("x", 1, 0, 0)); // no destination on an unconnected socket

    unsigned char buffer[16];
    int count = 0;
    uint32_t ip = 0;
    uint16_t port = 0;
    // Each null out-pointer fails the read and logs an assertion naming it.
    EXPECT_FALSE(open.GetDatagram(nullptr, 16, &count, &ip, &port, 0));
    EXPECT_FALSE(open.GetDatagram(buffer, 16, &count, nullptr, &port, 0));
    EXPECT_FALSE(open.GetDatagram(buffer, 16, &count, &ip, nullptr, 0));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("buf != NULL")));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("srcIp != NULL")));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("srcPort != NULL")));
}

TEST(TPUdpSocket, LongDatagramIsReportedAndSentAllTheSame)
{
    LogCapture log;
    TPUdpSocket receiver;
    TPUdpSocket sender;
    ASSERT_TRUE(receiver.OpenPort(0, 0));
    ASSERT_TRUE(sender.OpenPort(0, 0));
    // 600 bytes exceeds the 512 the code asserts on; the assertion is logged, but the datagram is
    // still sent and arrives whole.
    const std::string big(600, 'b');
    EXPECT_TRUE(sender.SendDatagram(big.data(), static_cast<int>(big.size()), kLoopback, receiver.BoundPort()));
    EXPECT_TRUE(log.Has(LogCapture::Assertion("nBufferLength < 512")));
    EXPECT_EQ(receive(receiver, 1000).bytes, big);
}

} // namespace
