// Connections on 127.0.0.1 for the UDP connection tests: a manager, bound
// sockets, links with injectable faults, and a raw socket that can play the
// peer (or a stranger) datagram by datagram.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkShim.h"
#include "transport/SppManager.h"
#include "transport/SppUdpConnection.h"

namespace tpn_test {

// Rendezvous names unique to this test process: a MULTIPLE handshake sprays
// the 50 ports above its peer's, which may belong to a test running beside
// this one on the same loopback; other names make it ignore the stray packets.
inline const std::string kLocation = "rdv-location-" + std::to_string(::getpid());
inline const std::string kPeerName = "rdv-peer-" + std::to_string(::getpid());
inline constexpr uint32_t kRdvNumber = 0x5eed;

// A UDP socket bound to 127.0.0.1 with a port of the system's choosing.
struct LoopbackSocket {
    LoopbackSocket();
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    // The connection took the socket over: it closes it.
    void Release() { _socket = -1; }

    int _socket = -1;
    sockaddr_in _address{};
};

// Sends and reads single datagrams on a raw socket.
void sendDatagram(int socket, SppUdpPacket& packet, const sockaddr_in& to, bool writeChecksum = true);
void sendBytes(int socket, const void* bytes, int size, const sockaddr_in& to);
// Reads one datagram within `timeoutMs`; false on time-out.
bool readDatagram(int socket, SppUdpPacket& packet, int timeoutMs, sockaddr_in* from = nullptr);
SppUdpPacket rdvPacket(int packetType, const std::string& peerName = kPeerName);

// Byte `offset` of the patterned data with `seed`; a packet that landed in
// another's place shows (the pattern does not repeat within a stream's
// packet numbering).
unsigned char patternByte(long offset, int seed);
// Sends `size` patterned bytes on a stream in 32 KiB messages; the first
// failing Send's code, or 0.
int sendPattern(SppConnection& connection, int streamId, long size, int seed);
// Receives `size` bytes and checks the pattern; returns the first bad
// offset, -1 when all arrived intact, or -2 - code on a failed Recv.
long receivePattern(SppConnection& connection, int streamId, long size, int seed, int timeoutMs = 60000);

// Runs the handshakes of `a` on `socketA` and `b` on `socketB` at once (b
// starting `delayMs` later); returns both results. A connected side's socket
// is the connection's from then on.
std::pair<int, int> connectPair(SppUdpConnection& a, LoopbackSocket& socketA, SppUdpConnection& b,
                                LoopbackSocket& socketB, int behaviorA = CONNECT_DIRECT,
                                int behaviorB = CONNECT_DIRECT, int delayMs = 0, int deadlineMs = 15000);

// Closes a connection when a test ends, so that no call stays blocked on it.
struct CloseAtExit {
    SppConnection& connection;
    ~CloseAtExit() { (void)connection.CloseConnection(true); }
};

class ConnectionTest : public testing::Test {
protected:
    // Runs the handshake of `a` and `b` at once (b starting `delayMs`
    // later); returns both results.
    std::pair<int, int> ConnectPair(int behaviorA = CONNECT_DIRECT, int behaviorB = CONNECT_DIRECT, int delayMs = 0,
                                    int deadlineMs = 15000);
    // Connects `a` to the raw socket `_peer`, which answers the handshake.
    int ConnectToRawPeer();
    // Opens a stream on `from` and makes `to` learn of it; returns the id.
    int OpenKnownStream(SppUdpConnection& from, SppUdpConnection& to);

    // Declared first: connections use its pools until they are gone.
    SppManager _manager;
    LinkShim _linkA{11};
    LinkShim _linkB{22};
    LoopbackSocket _socketA;
    LoopbackSocket _socketB;
    LoopbackSocket _peer;
    std::unique_ptr<SppUdpConnection> _a = std::make_unique<SppUdpConnection>(_linkA);
    std::unique_ptr<SppUdpConnection> _b = std::make_unique<SppUdpConnection>(_linkB);
};

} // namespace tpn_test
