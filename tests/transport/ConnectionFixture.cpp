/*
 * Test helpers for UDP connections on loopback. LoopbackSocket owns a bound socket until a
 * successful handshake hands it to a connection, when Release stops the destructor from closing
 * it. The raw helpers send and read single SPP datagrams, so a test can play the peer itself.
 * patternByte, sendPattern and receivePattern move a checkable byte stream over a connection. The
 * handshake drivers run one side on a std::async task and the other on the calling thread, since
 * each RdVWithPeer call blocks until its handshake ends.
 */
#include "ConnectionFixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "network/SocketUtils.h"
#include "transport/RdvPayload.h"

namespace tpn_test {

LoopbackSocket::LoopbackSocket() {
    createBoundSocket(_address, _socket, IPPROTO_UDP, htonl(INADDR_LOOPBACK));
    _address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

LoopbackSocket::~LoopbackSocket() {
    if (_socket != -1)
        close(_socket);
}

void sendDatagram(int socket, SppUdpPacket& packet, const sockaddr_in& to, bool writeChecksum) {
    // Passing false sends the packet with whatever checksum it already has, so a test can send a
    // hand-made or stale one.
    if (writeChecksum)
        packet.WriteChecksum();
    sendBytes(socket, packet.GetDatagram(), packet.GetDatagramSize(), to);
}

void sendBytes(int socket, const void* bytes, int size, const sockaddr_in& to) {
    // A short or failed send is a fatal gtest failure, but it only returns from this helper; the
    // caller keeps running.
    ASSERT_EQ(sendto(socket, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), size);
}

bool readDatagram(int socket, SppUdpPacket& packet, int timeoutMs, sockaddr_in* from) {
    pollfd entry{socket, POLLIN, 0};
    // A time-out (0) and a poll error (negative) both return false.
    if (poll(&entry, 1, timeoutMs) <= 0)
        return false;
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    // The sender's address is filled even when the datagram is too short; a recvfrom error (-1) or
    // anything under SPP_HEADER_SIZE counts as a failed read.
    const ssize_t size = recvfrom(socket, packet.GetDatagram(), SPP_RECEIVE_CAPACITY, 0,
                                  reinterpret_cast<sockaddr*>(&sender), &length);
    if (from != nullptr)
        *from = sender;
    return size >= SPP_HEADER_SIZE;
}

SppUdpPacket rdvPacket(int packetType, const std::string& peerName) {
    unsigned char payload[256];
    // The payload carries the process-unique rendezvous names, so the handshake side accepts it
    // and ignores strays from other tests.
    const int size = RdvPayload(kRdvNumber, kLocation, peerName).Build(payload, sizeof payload);
    SppUdpPacket packet;
    packet.Init(packetType, size, payload);
    return packet;
}

unsigned char patternByte(long offset, int seed) {
    // offset * 31 alone repeats every 256 bytes; the shifted terms shift each 1 KiB and 256 KiB
    // block. For example, offset 0 with seed 0 gives 0, while offset 1024 gives 31744 + 17, whose
    // low byte is 17.
    return static_cast<unsigned char>(offset * 31 + seed + (offset >> 10) * 17 + (offset >> 18) * 5);
}

int sendPattern(SppConnection& connection, int streamId, long size, int seed) {
    std::vector<unsigned char> chunk(32768);
    for (long offset = 0; offset < size;) {
        // Chunks are 32768 bytes with a shorter last one: 70000 bytes go as 32768, 32768 and 4464.
        const int count = static_cast<int>(std::min<long>(static_cast<long>(chunk.size()), size - offset));
        for (int i = 0; i < count; ++i)
            chunk[i] = patternByte(offset + i, seed);
        const int result = connection.Send(streamId, chunk.data(), count);
        if (result != SPP_OK)
            return result;
        offset += count;
    }
    return SPP_OK;
}

long receivePattern(SppConnection& connection, int streamId, long size, int seed, int timeoutMs) {
    std::vector<unsigned char> buffer(65536);
    for (long offset = 0; offset < size;) {
        int received = 0;
        const int result =
            connection.Recv(streamId, buffer.data(), static_cast<int>(buffer.size()), &received, timeoutMs);
        if (result != SPP_OK)
            return -2 - result;
        for (int i = 0; i < received; ++i) {
            if (buffer[i] != patternByte(offset + i, seed))
                return offset + i;
        }
        offset += received;
    }
    return -1;
}

std::pair<int, int> connectPair(SppUdpConnection& a, LoopbackSocket& socketA, SppUdpConnection& b,
                                LoopbackSocket& socketB, int behaviorA, int behaviorB, int delayMs, int deadlineMs) {
    sockaddr_in toB = socketB._address;
    sockaddr_in toA = socketA._address;
    // a's handshake runs on another thread while b's runs here after the delay; first.get() then
    // waits for a to finish.
    auto first = std::async(std::launch::async, [&] {
        return a.RdVWithPeer(socketA._socket, toB, behaviorA, kLocation, kPeerName, kRdvNumber, deadlineMs);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const int resultB = b.RdVWithPeer(socketB._socket, toA, behaviorB, kLocation, kPeerName, kRdvNumber, deadlineMs);
    const int resultA = first.get();
    // Sockets are released only on success; after a failed handshake the LoopbackSocket
    // destructors still close them.
    if (resultA == SPP_OK)
        socketA.Release();
    if (resultB == SPP_OK)
        socketB.Release();
    return {resultA, resultB};
}

std::pair<int, int> ConnectionTest::ConnectPair(int behaviorA, int behaviorB, int delayMs, int deadlineMs) {
    return connectPair(*_a, _socketA, *_b, _socketB, behaviorA, behaviorB, delayMs, deadlineMs);
}

int ConnectionTest::ConnectToRawPeer() {
    sockaddr_in toPeer = _peer._address;
    auto a = std::async(std::launch::async, [&] {
        return _a->RdVWithPeer(_socketA._socket, toPeer, CONNECT_DIRECT, kLocation, kPeerName, kRdvNumber, 5000);
    });
    // Answer every handshake packet with an ACK until the connection is up.
    while (a.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        SppUdpPacket incoming;
        sockaddr_in from{};
        if (readDatagram(_peer._socket, incoming, 50, &from) &&
            (incoming.GetPacketType() == PACKET_TYPE_RDV_PING || incoming.GetPacketType() == PACKET_TYPE_RDV_ACK)) {
            SppUdpPacket ack = rdvPacket(PACKET_TYPE_RDV_ACK);
            sendDatagram(_peer._socket, ack, from);
        }
    }
    const int result = a.get();
    if (result == SPP_OK)
        _socketA.Release();
    return result;
}

int ConnectionTest::OpenKnownStream(SppUdpConnection& from, SppUdpConnection& to) {
    int streamId = -1;
    // EXPECT rather than ASSERT because the helper returns a value. Sending "open" is what makes
    // `to` learn of the stream; reading those 4 bytes back means later pattern reads start at
    // offset 0.
    EXPECT_EQ(from.OpenStream(&streamId), SPP_OK);
    EXPECT_EQ(from.Send(streamId, "open", 4), SPP_OK);
    int announced = -1;
    EXPECT_EQ(to.WaitForNewStream(&announced, 10000), SPP_OK);
    EXPECT_EQ(announced, streamId);
    char buffer[8];
    int received = 0;
    EXPECT_EQ(to.Recv(streamId, buffer, sizeof buffer, &received, 10000), SPP_OK);
    EXPECT_EQ(std::string(buffer, received), "open");
    return streamId;
}

} // namespace tpn_test
