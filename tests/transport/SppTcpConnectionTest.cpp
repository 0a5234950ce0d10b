/*
 * Exercises SppTcpConnection against a raw relayed peer. In most tests the RawRelayTest fixture
 * hands the connection one end of a loopback TCP pair and writes frames onto the other by hand.
 * The tests cover header validation, 4096-byte frames against a 65536-byte window per stream,
 * WINDOW_UPDATE credit, stream open, EOS and abort, and the end of the link. Calls that block run
 * through _background, so each wait is bounded with wait_for.
 */
#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "RelayFixture.h"
#include "support/LogCapture.h"

namespace tpn_test {
namespace {

using namespace std::chrono_literals;

// Logged when a header fails validation; the trailing space is part of the logged text.
const std::string kReadFailed = "SppTcpConnection::performReaderProcessing(): readFrame() failed with error 70 ";

TEST(SppTcpConnectionLifecycle, UnconnectedConnectionRefusesTheApi) {
    LogCapture log;
    SppTcpConnection connection;
    EXPECT_FALSE(connection.IsClosed());
    EXPECT_EQ(connection.Send(0, "x", 1), SPP_ERROR_NOT_CONNECTED);
    EXPECT_TRUE(log.Has("SppSppConnection::Send(sock=-1), not connected"));
    int id = 7;
    // A failed OpenStream resets the id to -1, overwriting the 7 set above.
    EXPECT_EQ(connection.OpenStream(&id), SPP_ERROR_NOT_CONNECTED);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(connection.CloseConnection(true), SPP_ERROR_NOT_CONNECTED);
    EXPECT_TRUE(log.Has("SppTcpConnection::CloseConnection(sock=-1): not connected"));
}

TEST_F(RawRelayTest, SecondRendezvousIsRefusedAndCloseIsIdempotent) {
    LogCapture log;
    TcpSocketPair other;
    sockaddr_in relay{};
    // The second rendezvous is refused without taking over other._local, so the test closes that
    // socket itself.
    EXPECT_EQ(_connection.RdVWithPeer(other._local, relay, CONNECT_TO_TURNSERVER, "", "", 0, 0),
              SPP_ERROR_ALREADY_CONNECTED);
    close(other._local);
    const int socket = _connection.GetSocket();
    EXPECT_EQ(_connection.CloseConnection(true), SPP_OK);
    EXPECT_EQ(_connection.getState(), CLOSED);
    EXPECT_EQ(_connection.CloseConnection(true), SPP_OK);
    EXPECT_TRUE(log.Has("SppTcpConnection::CloseConnection(sock=" + std::to_string(socket) + ")"));
    // The second close still returns SPP_OK; sock=-1 in its log shows the socket was released by
    // the first close.
    EXPECT_TRUE(log.Has("SppTcpConnection::CloseConnection(sock=-1): already closed"));
    EXPECT_TRUE(peerSeesTheEnd(_peer));
}

TEST_F(RawRelayTest, RelayLinkProbesLikeTheUdpLinkTimesOut) {
    const int socket = _connection.GetSocket();
    auto option = [socket](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        EXPECT_EQ(getsockopt(socket, level, name, &value, &length), 0);
        return value;
    };
    // With 15 s idle, 5 s between probes and 3 probes, a silent peer is dropped after about 15 + 3
    // × 5 = 30 s.
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 15);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
}

TEST_F(RawRelayTest, MalformedFramesKillTheConnection) {
    struct Case {
        Bytes header;
        std::string log;
    };
    // Bytes are length (2, big-endian), version, type, flags, stream. 0x0005 is below the 6-byte
    // header, 0x1007 = 4103 is over 4096 + 6, version 2 is unknown, and type 9 passes the header
    // check but not dispatch.
    const Case cases[] = {
        {{0x00, 0x05, 1, 1, 0, 0}, kReadFailed},
        {{0x10, 0x07, 1, 1, 0, 0}, kReadFailed},
        {{0x00, 0x06, 2, 1, 0, 0}, kReadFailed},
        {{0x00, 0x06, 1, 9, 0, 0}, "SppTcpConnection::performReaderProcessing(): unexpected frame type"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The connection dies in each case, so every case builds its own pair and connection.
        TcpSocketPair pair;
        SppTcpConnection connection;
        sockaddr_in relay{};
        ASSERT_EQ(connection.RdVWithPeer(pair._local, relay, CONNECT_TO_TURNSERVER, "", "", 0, 15000), SPP_OK);
        writeAll(pair._remote, c.header);
        EXPECT_TRUE(waitUntil([&] { return connection.IsClosed(); }, 5000)) << c.log;
        // An error from the reader leaves DEAD, unlike CloseConnection, which leaves CLOSED.
        EXPECT_EQ(connection.getState(), DEAD);
        EXPECT_TRUE(log.Has(c.log));
        EXPECT_TRUE(peerSeesTheEnd(pair._remote)) << c.log;
        int id = 0;
        EXPECT_EQ(connection.OpenStream(&id), SPP_ERROR_NOT_CONNECTED);
    }
}

TEST_F(RawRelayTest, EmptyFrameOpensAStreamAndKeepsTheLink) {
    PeerOpensStream(5);
    EXPECT_TRUE(_connection.IsStreamOpen(5));
    // A DATA frame with no payload and no EOS flag changes nothing, so Recv below sees only "ok".
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 5, {}));
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 5, {'o', 'k'}));
    char buffer[8];
    int received = 0;
    ASSERT_EQ(_connection.Recv(5, buffer, sizeof buffer, &received, 5000), SPP_OK);
    EXPECT_EQ(std::string(buffer, received), "ok");
    EXPECT_EQ(_connection.getState(), CONNECTED);
}

TEST_F(RawRelayTest, SendCutsFramesOf4096AndMarksOnlyTheFirstAsOpening) {
    int id = -1;
    ASSERT_EQ(_connection.OpenStream(&id), SPP_OK);
    const Bytes data = patternBytes(10000);
    ASSERT_EQ(_connection.Send(id, data.data(), 10000), SPP_OK);
    std::vector<RawFrame> frames;
    EXPECT_EQ(readStreamBytes(_peer, id, 10000, &frames), data);
    ASSERT_EQ(frames.size(), 3u);
    // 10000 bytes become 4096 + 4096 + 1808.
    const int sizes[] = {4096, 4096, 1808};
    const int flags[] = {FRAME_FLAG_OPEN_STREAM, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i]._header.GetPayloadSize(), sizes[i]);
        EXPECT_EQ(frames[i]._header._flags, flags[i]);
        EXPECT_EQ(frames[i]._header._version, 1);
    }
    EXPECT_EQ(_connection.Send(id, data.data(), 0), SPP_OK);
    RawFrame nothing;
    // The 300 ms read must time out, because no frame is sent.
    EXPECT_FALSE(readRawFrame(_peer, nothing, 300)) << "a Send of 0 bytes sends nothing";
}

TEST_F(RawRelayTest, SendWaitsForCreditAndFailsWhenTheLinkDies) {
    int id = -1;
    ASSERT_EQ(_connection.OpenStream(&id), SPP_OK);
    const Bytes data = patternBytes(70000);
    auto sending = _background.Start([&] { return _connection.Send(id, data.data(), 70000); });
    // The window is 65536 bytes, i.e. 16 frames of 4096, so the 70000-byte Send blocks with 4464
    // bytes left.
    EXPECT_EQ(readStreamBytes(_peer, id, 65536).size(), 65536u);
    RawFrame frame;
    EXPECT_FALSE(readRawFrame(_peer, frame, 600)) << "nothing beyond the window";
    EXPECT_EQ(sending.wait_for(0ms), std::future_status::timeout);

    // Credit for one more frame lets exactly one more through.
    writeAll(_peer, windowUpdateFrame({{id, 4096}}));
    EXPECT_EQ(readStreamBytes(_peer, id, 4096).size(), 4096u);
    EXPECT_FALSE(readRawFrame(_peer, frame, 300));

    // Ending the link wakes the Send, which still holds 368 bytes without credit.
    shutdown(_peer, SHUT_RDWR);
    ASSERT_EQ(sending.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sending.get(), SPP_ERROR_NOT_CONNECTED);
    EXPECT_EQ(_connection.getState(), DEAD);
}

TEST_F(RawRelayTest, WindowUpdateCreditsKnownStreamsOnly) {
    PeerOpensStream(3);
    const Bytes data = patternBytes(65536 + 100);
    ASSERT_EQ(_connection.Send(3, data.data(), 65536), SPP_OK);
    EXPECT_EQ(readStreamBytes(_peer, 3, 65536).size(), 65536u);
    auto sending = _background.Start([&] { return _connection.Send(3, data.data() + 65536, 100); });
    // The entry for stream 9 names a stream the connection does not know and is skipped without
    // opening one or ending the link. The 100 bytes for stream 3 release exactly the waiting Send.
    writeAll(_peer, windowUpdateFrame({{9, 100000}, {3, 100}}));
    ASSERT_EQ(sending.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sending.get(), SPP_OK);
    EXPECT_EQ(readStreamBytes(_peer, 3, 100), Bytes(data.begin() + 65536, data.end()));
    EXPECT_FALSE(_connection.IsStreamOpen(9));
    EXPECT_EQ(_connection.getState(), CONNECTED);
}

TEST_F(RawRelayTest, RecvDeliversWhatCameThenTheEndOfStream) {
    LogCapture log;
    PeerOpensStream(2, patternBytes(60));
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, FRAME_FLAG_EOS, 2));
    unsigned char buffer[100];
    int received = 0;
    // A timeout of -1 waits without limit; it returns once the 60 bytes are in, before the EOS
    // frame is reached.
    ASSERT_EQ(_connection.Recv(2, buffer, 100, &received, -1), SPP_OK);
    EXPECT_EQ(Bytes(buffer, buffer + received), patternBytes(60));
    // The EOS frame may still be on its way.
    ASSERT_EQ(_connection.Recv(2, buffer, 100, &received, 5000), SPP_EOS);
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(_connection.IsStreamOpen(2));
    // After EOS the stream is removed, so a further Recv reports an unknown stream.
    EXPECT_EQ(_connection.Recv(2, buffer, 100, &received, 100), SPP_ERROR_NO_STREAM);
    EXPECT_TRUE(log.Has("SppUdpConnection::Recv(sock=" + std::to_string(_connection.GetSocket()) +
                        "): 2 is not a valid stream id"));
}

TEST_F(RawRelayTest, WhatCameBeforeTheLinkEndedIsStillDelivered) {
    // A peer that ends its stream and closes the connection at once.
    PeerOpensStream(2, patternBytes(60));
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, FRAME_FLAG_EOS, 2));
    ::shutdown(_peer, SHUT_RDWR);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits up to 5 s for the reader to see the link end; by then it has handled the data and EOS
    // frames that came first.
    while (_connection.getState() == CONNECTED && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(_connection.getState(), CONNECTED);
    unsigned char buffer[100];
    int received = 0;
    ASSERT_EQ(_connection.Recv(2, buffer, 100, &received, 1000), SPP_OK);
    EXPECT_EQ(Bytes(buffer, buffer + received), patternBytes(60));
    EXPECT_EQ(_connection.Recv(2, buffer, 100, &received, 1000), SPP_EOS);
    // A stream the peer never ended reports the dead link.
    EXPECT_EQ(_connection.Recv(5, buffer, 100, &received, 1000), SPP_ERROR_NOT_CONNECTED);
}

TEST_F(RawRelayTest, RecvReturnsBytesAtOnceAndTimesOutWhenNoneCame) {
    PeerOpensStream(4);
    unsigned char buffer[100];
    int received = 0;
    const auto start = std::chrono::steady_clock::now();
    auto waiting = _background.Start([&] { return _connection.Recv(4, buffer, 100, &received, 300); });
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "the time-out was not kept";
    EXPECT_EQ(waiting.get(), SPP_ERROR_TIMEOUT);
    // 290 ms rather than 300 leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
    EXPECT_EQ(received, 0);
    // Asking for 0 bytes returns SPP_OK at once, even with no data.
    EXPECT_EQ(_connection.Recv(4, buffer, 0, &received, 300), SPP_OK);

    // Ten bytes of a hundred asked for come back without waiting for more,
    // also without a time-out.
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 4, patternBytes(10)));
    auto receiving = _background.Start([&] { return _connection.Recv(4, buffer, 100, &received, -1); });
    ASSERT_EQ(receiving.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(receiving.get(), SPP_OK);
    EXPECT_EQ(received, 10);
    // A null buffer is refused before any waiting, here with timeout 0.
    EXPECT_EQ(_connection.Recv(4, nullptr, 10, &received, 0), SPP_ERROR_NULL_BUFFER);
}

TEST_F(RawRelayTest, AbortWakesAWaitingRecv) {
    PeerOpensStream(6);
    unsigned char buffer[16];
    int received = 0;
    auto receiving = _background.Start([&] { return _connection.Recv(6, buffer, 16, &received, -1); });
    // The pause lets the Recv start waiting before the ABORT frame arrives, so the frame has to
    // wake a blocked call.
    std::this_thread::sleep_for(100ms);
    writeAll(_peer, frameBytes(FRAME_TYPE_ABORT_STREAM, 0, 6));
    ASSERT_EQ(receiving.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(receiving.get(), SPP_ERROR_NO_STREAM);
    EXPECT_FALSE(_connection.IsStreamOpen(6));
    EXPECT_EQ(_connection.getState(), CONNECTED);
}

TEST_F(RawRelayTest, ConsumedBytesAreCreditedAndAFrameMayStraddleTheWrap) {
    PeerOpensStream(1);
    // Fill 61440 + 2000 bytes, read them all: the ring buffer's read position
    // sits 2096 bytes before its end.
    const Bytes first = patternBytes(63440, 5);
    // 63440 is sent as 15 frames of 4096 and one of 2000.
    for (size_t sent = 0; sent < first.size(); sent += 4096) {
        const size_t n = std::min<size_t>(4096, first.size() - sent);
        writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 1, Bytes(first.begin() + sent, first.begin() + sent + n)));
    }
    EXPECT_EQ(receiveBytes(_connection, 1, first.size()), first);
    uint32_t credited = 0;
    RawFrame frame;
    // Each WINDOW_UPDATE must hold exactly one 6-byte entry for stream 1. The number of updates
    // may vary, so increments are summed until all 63440 bytes are credited.
    while (credited < first.size() && readRawFrame(_peer, frame, 5000)) {
        ASSERT_EQ(frame._header._frameType, FRAME_TYPE_WINDOW_UPDATE);
        TpnFrameWindowUpdateEntry entry;
        ASSERT_EQ(frame._payload.size(), sizeof entry);
        memcpy(&entry, frame._payload.data(), sizeof entry);
        EXPECT_EQ(entry._streamId, 1);
        credited += entry.GetWindowIncrement();
    }
    EXPECT_EQ(credited, first.size());

    // Only 2096 bytes are free up to the end, but the whole 65536 are free:
    // a full frame is legal.
    const Bytes across = patternBytes(4096, 6);
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 1, across));
    EXPECT_EQ(receiveBytes(_connection, 1, 4096), across);
    EXPECT_EQ(_connection.getState(), CONNECTED);
}

TEST_F(RawRelayTest, PayloadBeyondTheCreditIsABadFrame) {
    LogCapture log;
    PeerOpensStream(1);
    // 16 × 4096 = 65536 fills the window exactly, and nothing is read; the single extra byte goes
    // over the credit.
    for (int i = 0; i < 16; ++i)
        writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 1, patternBytes(4096)));
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, 0, 1, {0x01}));
    EXPECT_TRUE(waitUntil([&] { return _connection.IsClosed(); }, 5000));
    EXPECT_EQ(_connection.getState(), DEAD);
    EXPECT_TRUE(log.Has("SppTcpConnection::performReaderProcessing(): processDataFrame() failed with error 70"));
    EXPECT_TRUE(peerSeesTheEnd(_peer));
}

TEST_F(RawRelayTest, CloseConnectionReturnsWhileTheRelayStallsMidFrame) {
    PeerOpensStream(8);
    Bytes partial = frameBytes(FRAME_TYPE_DATA, 0, 8, patternBytes(100));
    // Keeps the header and only 10 of the 100 payload bytes, so the reader blocks waiting for the
    // other 90.
    partial.resize(FRAME_HEADER_SIZE + 10);
    writeAll(_peer, partial);
    std::this_thread::sleep_for(300ms); // the reader is inside the frame now
    auto closing = _background.Start([&] { return _connection.CloseConnection(true); });
    const bool returned = closing.wait_for(5s) == std::future_status::ready;
    // Runs before the ASSERT so that a failed close does not leave the reader blocked on the
    // socket.
    shutdown(_peer, SHUT_RDWR); // lets a stuck reader go in any case
    ASSERT_TRUE(returned);
    EXPECT_EQ(closing.get(), SPP_OK);
    EXPECT_EQ(_connection.getState(), CLOSED);
}

TEST_F(RawRelayTest, CloseStreamSendsEosOrAbort) {
    LogCapture log;
    int graceful = -1;
    int aborted = -1;
    ASSERT_EQ(_connection.OpenStream(&graceful), SPP_OK);
    ASSERT_EQ(_connection.OpenStream(&aborted), SPP_OK);
    EXPECT_NE(graceful, aborted);
    EXPECT_EQ(_connection.CloseStream(graceful, false), SPP_OK);
    EXPECT_EQ(_connection.CloseStream(aborted, true), SPP_OK);
    RawFrame eos;
    RawFrame abort;
    ASSERT_TRUE(readRawFrame(_peer, eos, 5000));
    ASSERT_TRUE(readRawFrame(_peer, abort, 5000));
    unsigned char eosBytes[FRAME_HEADER_SIZE];
    unsigned char abortBytes[FRAME_HEADER_SIZE];
    eos._header.Encode(eosBytes);
    abort._header.Encode(abortBytes);
    // Both frames are header-only (length 6, version 1). EOS is type 1 with the EOS flag, abort is
    // type 2 with no flags. The last byte is the stream id, which fits in one byte here.
    EXPECT_EQ(Bytes(eosBytes, eosBytes + 6), (Bytes{0, 6, 1, 1, FRAME_FLAG_EOS, static_cast<unsigned char>(graceful)}));
    EXPECT_EQ(Bytes(abortBytes, abortBytes + 6), (Bytes{0, 6, 1, 2, 0, static_cast<unsigned char>(aborted)}));
    // Either close removes the stream at once, so closing it again reports an unknown stream.
    EXPECT_EQ(_connection.CloseStream(graceful, false), SPP_ERROR_NO_STREAM);
    const std::string sock = std::to_string(_connection.GetSocket());
    EXPECT_TRUE(log.Has("SppTcpConnection::CloseStream(sock=" + sock + "): stream " + std::to_string(graceful) +
                        " does not exists."));
    EXPECT_TRUE(log.Has("SppTcpConnection::CloseStream(sock=" + sock + "): closing stream " + std::to_string(aborted)));
}

TEST_F(RawRelayTest, WaitForNewStreamTimesOutAndEndsWithTheConnection) {
    int id = 0;
    EXPECT_EQ(_connection.WaitForNewStream(&id, 200), SPP_ERROR_TIMEOUT);
    // A timed-out wait resets the id to -1.
    EXPECT_EQ(id, -1);
    auto waiting = _background.Start([&] {
        int streamId = 0;
        return _connection.WaitForNewStream(&streamId, -1);
    });
    std::this_thread::sleep_for(100ms);
    // A wait without limit still ends when the link ends, returning not connected.
    shutdown(_peer, SHUT_RDWR);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SPP_ERROR_NOT_CONNECTED);
}

} // namespace
} // namespace tpn_test
