// Helpers for the relay transport and framing tests: a TCP connection on
// 127.0.0.1 whose far end a test drives frame by frame, connected pairs of
// both transports, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "transport/SppManager.h"
#include "transport/SppTcpConnection.h"
#include "transport/SppTcpFrame.h"

namespace tpn_test {

using Bytes = std::vector<unsigned char>;

// Both ends of one loopback TCP connection.
struct TcpSocketPair {
    TcpSocketPair();
    ~TcpSocketPair();
    TcpSocketPair(const TcpSocketPair&) = delete;
    TcpSocketPair& operator=(const TcpSocketPair&) = delete;

    int _local = -1;
    int _remote = -1;
};

// Polls `condition` every 5 ms for up to `timeoutMs`.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

Bytes frameBytes(uint8_t frameType, uint8_t flags, int streamId, const Bytes& payload = {});
// A WINDOW_UPDATE frame with one entry per (stream id, increment).
Bytes windowUpdateFrame(const std::vector<std::pair<int, uint32_t>>& credits);
Bytes patternBytes(size_t size, unsigned seed = 1);
// Calls Recv (5 s limit each) until `size` bytes came or one failed.
Bytes receiveBytes(SppConnection& connection, int streamId, size_t size);
void writeAll(int socket, const Bytes& bytes);

struct RawFrame {
    TpnFrameHeader _header;
    Bytes _payload;
};
// True when the far end closed the link within 5 s (unread bytes skipped).
bool peerSeesTheEnd(int socket);
// Reads one whole frame within `timeoutMs`; false on time-out or close.
bool readRawFrame(int socket, RawFrame& frame, int timeoutMs);
// Reads DATA frames of `streamId` until `size` payload bytes came, skipping
// WINDOW_UPDATE frames; the frames are appended to `frames` when given.
Bytes readStreamBytes(int socket, int streamId, size_t size, std::vector<RawFrame>* frames = nullptr);

// Calls run in threads of their own. Declared before the connections they
// use, so that a failed test closes those first and no call is left waiting
// for a peer that is gone.
class BackgroundCalls {
public:
    std::shared_future<int> Start(std::function<int()> call);

private:
    std::vector<std::shared_future<int>> _calls;
};

// An SppTcpConnection on one end of a loopback TCP pair; the test plays the
// relayed peer on `_peer`.
class RawRelayTest : public testing::Test {
protected:
    void SetUp() override;
    // Makes the connection learn of a stream the peer opens.
    void PeerOpensStream(int streamId, const Bytes& payload = {});

    TcpSocketPair _pair;
    int _peer = -1;
    BackgroundCalls _background;
    SppTcpConnection _connection;
};

// Two connected connections of one transport.
struct ConnectionPair {
    virtual ~ConnectionPair() = default;
    SppConnection* _a = nullptr;
    SppConnection* _b = nullptr;
};
std::unique_ptr<ConnectionPair> makeRelayPair();
// Needs a registered SppManager.
std::unique_ptr<ConnectionPair> makeUdpPair();

} // namespace tpn_test
