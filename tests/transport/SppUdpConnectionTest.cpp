// Two UDP connections (or one and a raw peer socket) on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "ConnectionFixture.h"
#include "support/LogCapture.h"

namespace tpn_test {
namespace {

using namespace std::chrono_literals;

// Polls `condition` every 10 ms and returns true as soon as it holds, or false once the steady
// clock has passed `limit`. The condition is checked before the clock, so a condition already true
// returns true even with a zero limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Makes one Recv into a 4096-byte buffer, hands the result code back through `result` and returns
// the bytes received as a string. The string is empty when nothing arrived, as with SPP_EOS or an
// error. Tests pass 0 to poll and -1 for a wait that only a close ends.
std::string recvString(SppConnection& connection, int streamId, int* result, int timeoutMs = 10000) {
    char buffer[4096];
    int received = 0;
    *result = connection.Recv(streamId, buffer, sizeof buffer, &received, timeoutMs);
    return std::string(buffer, received);
}

// Checks the direct rendezvous, then one stream used in both directions under the id its opener
// got.
TEST_F(ConnectionTest, DirectHandshakeCarriesMessagesBothWays) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    EXPECT_FALSE(_a->IsClosed());
    int streamId = -1;
    ASSERT_EQ(_a->OpenStream(&streamId), SPP_OK);
    // The first stream opened on a fresh connection gets id 0.
    EXPECT_EQ(streamId, 0);
    EXPECT_TRUE(_a->IsStreamOpen(streamId));
    ASSERT_EQ(_a->Send(streamId, "hello", 5), SPP_OK);
    int announced = -1;
    ASSERT_EQ(_b->WaitForNewStream(&announced, 10000), SPP_OK);
    EXPECT_EQ(announced, streamId);
    int result = -1;
    // B reads under the same id that A opened and that WaitForNewStream announced.
    EXPECT_EQ(recvString(*_b, streamId, &result), "hello");
    EXPECT_EQ(result, SPP_OK);
    ASSERT_EQ(_b->Send(streamId, "world", 5), SPP_OK);
    EXPECT_EQ(recvString(*_a, streamId, &result), "world");
    EXPECT_EQ(result, SPP_OK);
}

// Both sides use CONNECT_MULTIPLE; the 2000 passed to ConnectPair is the gap named in the test's
// title, and both must still end CONNECTED.
TEST_F(ConnectionTest, MultiplePeersStartedTwoSecondsApartBothConnect) {
    EXPECT_EQ(ConnectPair(CONNECT_MULTIPLE, CONNECT_MULTIPLE, 2000), std::make_pair(0, 0));
    EXPECT_EQ(_a->getState(), CONNECTED);
    EXPECT_EQ(_b->getState(), CONNECTED);
}

// Nobody listens at 65500 onwards, so the 50-unit limit runs out; only the pings the link shim saw
// are checked.
TEST_F(ConnectionTest, MultipleCoversFiftyPortsWrappingAt65535) {
    sockaddr_in to = _socketB._address;
    to.sin_port = htons(65500);
    EXPECT_EQ(_a->RdVWithPeer(_socketA._socket, to, CONNECT_MULTIPLE, kLocation, kPeerName, kRdvNumber, 50),
              SPP_ERROR_TIMEOUT);
    // These are the destinations of A's RDV_PINGs in the order they were sent; more than 50 may go
    // out before the timeout.
    const std::vector<int> ports = _linkA.DestinationPorts(PACKET_TYPE_RDV_PING);
    ASSERT_GE(ports.size(), 50u);
    std::vector<int> expected;
    // For i from 0 to 49 this gives 65500 to 65535 and then 0 to 13: i = 36 gives (65536) % 65536
    // = 0, so the sweep wraps to port 0 rather than stopping at 65535.
    for (int i = 0; i < 50; ++i)
        expected.push_back((65500 + i) % 65536);
    EXPECT_EQ(std::vector<int>(ports.begin(), ports.begin() + 50), expected);
}

// Each case pairs a behaviour value with the exact log line RdVWithPeer must write before it
// refuses it.
TEST_F(ConnectionTest, UnusableBehavioursAreRefused) {
    struct Case {
        int behavior;
        std::string text;
    };
    const std::string peer = "127.0.0.1:" + std::to_string(ntohs(_socketB._address.sin_port));
    const std::string sock = std::to_string(_socketA._socket);
    // Two kinds of refusal are covered: the NAT-unsupported value, and values the switch does not
    // know. The literal 7 and CONNECT_TO_TURNSERVER both fall into the "Unknown traversal method"
    // branch.
    const Case cases[] = {
        {CONNECT_NAT_UNSUPPORTED, "RdVWithPeer(sock=" + sock +
                                      "): Cannot connect! This NAT combination to this peer is not supported ( peer " +
                                      peer + " )"},
        {7, "RdVWithPeer(sock=" + sock + "): Cannot connect! Unknown traversal method =7 ( peer " + peer + " )"},
        {CONNECT_TO_TURNSERVER,
         "RdVWithPeer(sock=" + sock + "): Cannot connect! Unknown traversal method =3 ( peer " + peer + " )"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line written for an earlier case cannot satisfy a
        // later one.
        LogCapture log;
        sockaddr_in to = _socketB._address;
        // Every refusal returns SPP_ERROR_TRAVERSAL_NOT_SUPPORTED, and the connection stays
        // NOT_CONNECTED, so the next case starts from the same state.
        EXPECT_EQ(_a->RdVWithPeer(_socketA._socket, to, c.behavior, kLocation, kPeerName, kRdvNumber, 15000),
                  SPP_ERROR_TRAVERSAL_NOT_SUPPORTED);
        EXPECT_TRUE(log.Has(c.text)) << c.behavior;
        EXPECT_EQ(_a->getState(), NOT_CONNECTED);
    }
}

// A raw socket pings A under a different peer name while the real pair performs its handshake; the
// stranger must only be logged, never answered as the peer.
TEST_F(ConnectionTest, APingWithAnotherNameIsIgnored) {
    LogCapture log;
    sockaddr_in toA = _socketA._address;
    std::atomic<bool> stop{false};
    auto stranger = std::async(std::launch::async, [&] {
        // At most 20 pings, 20 ms apart, so about 400 ms; `stop` ends the loop early once the
        // handshake is over.
        for (int i = 0; i < 20 && !stop; ++i) {
            SppUdpPacket ping = rdvPacket(PACKET_TYPE_RDV_PING, "somebody-else");
            sendDatagram(_peer._socket, ping, toA);
            std::this_thread::sleep_for(20ms);
        }
    });
    // The 300 passed here staggers the two sides, which leaves the stranger's pings time to arrive
    // while A is still waiting.
    const auto results = ConnectPair(CONNECT_DIRECT, CONNECT_DIRECT, 300);
    stop = true;
    // Joins the stranger's thread before the results are checked, so it never sends after the test
    // moves on.
    stranger.get();
    EXPECT_EQ(results, std::make_pair(0, 0));
    EXPECT_GE(log.CountContaining("unexpected Ping or Ack cmd with Rdv.peerName mismatch myName: somebody-else != " +
                                  kPeerName + " "),
              1u);
}

// A second CloseConnection still returns SPP_OK but only warns. The logged sock=-1 shows that the
// first close already cleared the socket, which is why the old value is kept for the failure
// message.
TEST_F(ConnectionTest, CloseConnectionTwiceWarnsTheSecondTime) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int sock = _a->GetSocket();
    EXPECT_EQ(_a->CloseConnection(true), SPP_OK);
    LogCapture log;
    EXPECT_EQ(_a->CloseConnection(true), SPP_OK);
    EXPECT_TRUE(log.Has("SppUdpConnection::CloseConnection(sock=-1): already closed")) << sock;
    EXPECT_TRUE(_a->IsClosed());
    // Starts at 0, not -1, so the check below proves OpenStream on a closed connection writes -1
    // itself.
    int streamId = 0;
    EXPECT_EQ(_a->OpenStream(&streamId), SPP_ERROR_NOT_CONNECTED);
    EXPECT_EQ(streamId, -1);
}

// Covers both ways a WaitForNewStream ends without a stream: its own timeout, and the connection
// closing under an unlimited wait.
TEST_F(ConnectionTest, WaitForNewStreamTimesOutAndEndsWhenTheConnectionCloses) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    int streamId = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_a->WaitForNewStream(&streamId, 500), SPP_ERROR_TIMEOUT);
    // 450 rather than 500 ms leaves room for coarse timers; what matters is that the call did not
    // return at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    EXPECT_EQ(streamId, -1);
    auto waiting = std::async(std::launch::async, [&] {
        int id = 99;
        // A timeout of -1 has no limit, so only the CloseConnection below can end this call.
        const int result = _a->WaitForNewStream(&id, -1);
        return std::make_pair(result, id);
    });
    // Still pending after 100 ms, so the result checked later can only come from the close.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(_a->CloseConnection(true), SPP_OK);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::make_pair(int{SPP_ERROR_NOT_CONNECTED}, -1));
}

// A graceful close delivers the queued data first, then one SPP_EOS, after which the stream id is
// gone on the receiving side as well.
TEST_F(ConnectionTest, GracefulCloseDeliversTheEndAndTheStreamGoes) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    ASSERT_EQ(_a->Send(streamId, "bye", 3), SPP_OK);
    EXPECT_EQ(_a->CloseStream(streamId, false), SPP_OK);
    EXPECT_FALSE(_a->IsStreamOpen(streamId));
    int result = -1;
    EXPECT_EQ(recvString(*_b, streamId, &result), "bye");
    EXPECT_EQ(result, SPP_OK);
    // The end of stream comes back as an empty read with SPP_EOS, after the data and never
    // together with it.
    EXPECT_EQ(recvString(*_b, streamId, &result), "");
    EXPECT_EQ(result, SPP_EOS);
    // Once SPP_EOS has been read, the stream is removed, so a further Recv finds no stream.
    EXPECT_EQ(recvString(*_b, streamId, &result), "");
    EXPECT_EQ(result, SPP_ERROR_NO_STREAM);
    EXPECT_FALSE(_b->IsStreamOpen(streamId));
}

// With nothing sent there is nothing to acknowledge, so the graceful close returns without
// waiting; the second close finds the id already free.
TEST_F(ConnectionTest, GracefulCloseOfAnUnusedStreamIsImmediate) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    int streamId = -1;
    ASSERT_EQ(_a->OpenStream(&streamId), SPP_OK);
    EXPECT_EQ(_a->CloseStream(streamId, false), SPP_OK);
    EXPECT_EQ(_a->CloseStream(streamId, false), SPP_ERROR_NO_STREAM);
}

// B's ABORT_STREAM_ACKs are dropped, so A keeps resending the abort until one acknowledgement gets
// through.
TEST_F(ConnectionTest, AbortIsResentUntilAcknowledged) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    _linkB.DropType(PACKET_TYPE_ABORT_STREAM_ACK, true);
    ASSERT_EQ(_a->CloseStream(streamId, true), SPP_OK);
    // B ends its side on the first abort; it is the acknowledgement, not the abort, that the link
    // loses.
    EXPECT_TRUE(waitUntil([&] { return !_b->IsStreamOpen(streamId); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return _linkA.SentCount(PACKET_TYPE_ABORT_STREAM) >= 3; }, 20s))
        << "resent about every second";
    // SentCount includes datagrams the shim dropped, so this is the number of answers B has sent
    // so far; one more means a later abort was answered after dropping stopped.
    const int acksDropped = _linkB.SentCount(PACKET_TYPE_ABORT_STREAM_ACK);
    _linkB.DropType(PACKET_TYPE_ABORT_STREAM_ACK, false);
    EXPECT_TRUE(waitUntil([&] { return _linkB.SentCount(PACKET_TYPE_ABORT_STREAM_ACK) > acksDropped; }, 20s))
        << "every abort is answered";
    // Once an answer got through, the aborts stop: the count stays put over
    // more than two resend intervals (a resend already on its way may land).
    bool settled = false;
    // Up to four windows of 2.5 s: one resend already on its way may still land in the first
    // window, so the test only requires some window to pass with no new abort.
    for (int round = 0; round < 4 && !settled; ++round) {
        const int aborts = _linkA.SentCount(PACKET_TYPE_ABORT_STREAM);
        std::this_thread::sleep_for(2500ms);
        settled = _linkA.SentCount(PACKET_TYPE_ABORT_STREAM) == aborts;
    }
    EXPECT_TRUE(settled) << "nothing more after the acknowledgement";
    int result = -1;
    // A zero timeout makes this a poll; the stream must already be gone on B's side.
    recvString(*_b, streamId, &result, 0);
    EXPECT_EQ(result, SPP_ERROR_NO_STREAM);
}

// ABORT_STREAMs from the raw peer socket come from an address that is not A's peer, so A must
// count them as invalid and keep the stream.
TEST_F(ConnectionTest, DatagramsFromAThirdAddressAreIgnored) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    LogCapture log;
    const uint32_t invalidBefore = _a->GetInvalidDatagramCount();
    for (int i = 0; i < 5; ++i) {
        SppUdpPacket abort;
        abort.Init(PACKET_TYPE_ABORT_STREAM, 0, nullptr);
        abort.SetStreamId(streamId);
        sendDatagram(_peer._socket, abort, _socketA._address);
    }
    // The counter proves all five datagrams reached A before the stream is checked; otherwise an
    // open stream could just mean they had not arrived yet.
    EXPECT_TRUE(waitUntil([&] { return _a->GetInvalidDatagramCount() >= invalidBefore + 5; }, 10s));
    EXPECT_TRUE(_a->IsStreamOpen(streamId));
    // Five refusals, one log line: repeats of that line are held back.
    EXPECT_EQ(log.CountContaining("not the peer"), 1u) << "the log line is rate-limited";
    ASSERT_EQ(_b->Send(streamId, "still", 5), SPP_OK);
    int result = -1;
    EXPECT_EQ(recvString(*_a, streamId, &result), "still");
}

// Two datagrams from B's own socket, each refused by a different size check, after which the link
// must still carry data.
TEST_F(ConnectionTest, OversizeDatagramsFailTheirChecksAndTheLinkStays) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    const std::string sock = std::to_string(_a->GetSocket());
    LogCapture log;
    SppUdpPacket oversize;
    oversize.Init(PACKET_TYPE_DATA, 0, nullptr);
    // Bytes 8 and 9 of the datagram hold the payload size, high byte first: 1429 >> 8 = 5 and 1429
    // & 0xff = 149.
    oversize.GetDatagram()[8] = 1429 >> 8; // payload size field 1429
    oversize.GetDatagram()[9] = 1429 & 0xff;
    oversize.WriteChecksum();
    // 1441 bytes is the 1429-byte payload plus the 12 bytes before it, so the read size matches
    // and only the payload maximum can refuse this one.
    std::vector<unsigned char> bytes(oversize.GetDatagram(), oversize.GetDatagram() + 1441);
    const uint32_t invalidBefore = _a->GetInvalidDatagramCount();
    // From the peer's own socket, so only the size checks can refuse it.
    sendBytes(_b->GetSocket(), bytes.data(), 1441, _socketA._address);
    // The second datagram is 1500 bytes, the new tail zero-filled, and claims 1428; the payload
    // size and the read size now disagree, which is what the second log line reports.
    bytes.resize(1500);
    bytes[8] = 1428 >> 8;
    bytes[9] = 1428 & 0xff;
    sendBytes(_b->GetSocket(), bytes.data(), 1500, _socketA._address);
    // Both datagrams must be counted as invalid before the log is checked.
    EXPECT_TRUE(waitUntil([&] { return _a->GetInvalidDatagramCount() >= invalidBefore + 2; }, 10s));
    EXPECT_TRUE(log.Has("SppUdpPacket: payload size of 1429 is larger than max"));
    EXPECT_TRUE(log.Has("SppUdpConnection::readPacket(sock=" + sock +
                        "): payload size of 1428 is not matching read size of 1500"));
    EXPECT_FALSE(_a->IsClosed());
    ASSERT_EQ(_b->Send(streamId, "after", 5), SPP_OK);
    int result = -1;
    EXPECT_EQ(recvString(*_a, streamId, &result), "after");
}

// Which side loses its handshake ACKs, and whether it loses them only until
// it is connected (its final ACK then never arrives, but its answers do) or
// for good (the peer must take its first DATA or KEEP-ALIVE for the ACK).
struct FinalAckLoss {
    const char* name;
    // Picks whose link drops the RDV_ACKs: A's when true, B's when false.
    bool onA;
    // When true, the ACKs are dropped even after the side is connected, so its peer never receives
    // an RDV_ACK at all.
    bool always;
};

// The connection fixture parameterised by which handshake ACKs are lost.
class FinalAckLossTest : public ConnectionTest, public testing::WithParamInterface<FinalAckLoss> {};

// Whichever ACKs are lost, both sides must end CONNECTED and a stream must carry data.
TEST_P(FinalAckLossTest, BothSidesConnect) {
    const FinalAckLoss loss = GetParam();
    LinkShim& link = loss.onA ? _linkA : _linkB;
    SppUdpConnection* side = loss.onA ? _a.get() : _b.get();
    // The rule holds `side` and a copy of `loss`, and reads the side's state for each datagram, so
    // "until connected" stops dropping at the moment the side's state changes.
    link.SetDropRule([side, loss](const LinkShim::Datagram& d) {
        return d.type == PACKET_TYPE_RDV_ACK && (loss.always || side->getState() != CONNECTED);
    });
    LogCapture log;
    ASSERT_EQ(ConnectPair(CONNECT_DIRECT, CONNECT_DIRECT, 0, 10000), std::make_pair(0, 0));
    // Proves the rule dropped at least one ACK, so the case tested what it names.
    EXPECT_GE(link.RuleDropCount(), 1);
    EXPECT_EQ(_a->getState(), CONNECTED);
    EXPECT_EQ(_b->getState(), CONNECTED);
    const int streamId = OpenKnownStream(*_a, *_b);
    ASSERT_EQ(_b->Send(streamId, "both", 4), SPP_OK);
    int result = -1;
    EXPECT_EQ(recvString(*_a, streamId, &result), "both");
    // A side that had to take DATA or KEEP-ALIVE as the ACK must not log those packets as an
    // unknown type.
    EXPECT_EQ(log.CountContaining("unknown packet type"), 0u);
}

INSTANTIATE_TEST_SUITE_P(LostAcks, FinalAckLossTest,
                         testing::Values(FinalAckLoss{"AUntilConnected", true, false},
                                         FinalAckLoss{"BUntilConnected", false, false},
                                         FinalAckLoss{"AAlways", true, true}, FinalAckLoss{"BAlways", false, true}),
                         [](const testing::TestParamInfo<FinalAckLoss>& info) { return info.param.name; });

// B's data ACKs are dropped while A closes gracefully, so A's close has to wait until its first
// packet is acknowledged.
TEST_F(ConnectionTest, AShortStreamWhoseAcknowledgementsAreLostArrivesOnceAndClosesGracefully) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    // Atomic because the drop rule reads it from the link's thread while the test thread clears
    // it.
    std::atomic<bool> dropAcks{true};
    _linkB.SetDropRule([&](const LinkShim::Datagram& d) { return d.type == PACKET_TYPE_ACK && dropAcks; });
    int streamId = -1;
    ASSERT_EQ(_a->OpenStream(&streamId), SPP_OK);
    ASSERT_EQ(_a->Send(streamId, "short", 5), SPP_OK);
    // The graceful close blocks until everything is acknowledged, so it runs on its own thread
    // while B reads.
    auto closing = std::async(std::launch::async, [&] { return _a->CloseStream(streamId, false); });
    CloseAtExit closerA{*_a}; // after the future: releases a hung close first
    int announced = -1;
    ASSERT_EQ(_b->WaitForNewStream(&announced, 10000), SPP_OK);
    int result = -1;
    EXPECT_EQ(recvString(*_b, announced, &result), "short");
    EXPECT_EQ(recvString(*_b, announced, &result), "");
    EXPECT_EQ(result, SPP_EOS);
    // The first packet is resent, unacknowledged, meanwhile (the end waits
    // for it: a peer that never heard of the stream would drop the end).
    EXPECT_TRUE(waitUntil([&] { return _a->GetStat(SppUdpConnection::STAT_TRANSMISSIONS + 2) >= 1; }, 10s));
    dropAcks = false;
    // With ACKs flowing again the close must finish; 15 s bounds the wait.
    ASSERT_EQ(closing.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(closing.get(), SPP_OK);
    // The resent first packet must not announce the stream a second time.
    EXPECT_EQ(_b->WaitForNewStream(&announced, 1500), SPP_ERROR_TIMEOUT) << "delivered once";
}

// Two of B's keep-alives in a row are lost, and the link must survive until the third gets
// through.
TEST_F(ConnectionTest, AnIdleLinkOutlivesLostKeepAlives) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    std::atomic<int> keepAlives{0};
    // The rule counts every keep-alive B sends and drops only the first two.
    _linkB.SetDropRule([&](const LinkShim::Datagram& d) {
        return d.type == PACKET_TYPE_KEEP_ALIVE && ++keepAlives <= 2;
    });
    // Two lost in a row, then one gets through: about every second.
    EXPECT_TRUE(waitUntil([&] { return keepAlives >= 4; }, 8s));
    EXPECT_EQ(_linkB.RuleDropCount(), 2);
    EXPECT_EQ(_a->getState(), CONNECTED);
    EXPECT_EQ(_b->getState(), CONNECTED);
}

// Only A's first ABORT_STREAM is lost; the resend alone must end B's unlimited Recv.
TEST_F(ConnectionTest, ALostAbortIsResentAndEndsThePeersWait) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    // `dropped` lives in the lambda, so after the first abort every later datagram passes.
    _linkA.SetDropRule([dropped = false](const LinkShim::Datagram& d) mutable {
        if (d.type != PACKET_TYPE_ABORT_STREAM || dropped)
            return false;
        dropped = true;
        return true;
    });
    auto waiting = std::async(std::launch::async, [&] {
        int result = -1;
        recvString(*_b, streamId, &result, -1);
        return result;
    });
    // Declared after the future, so at scope exit it is destroyed first and its close releases a
    // Recv that never ended before the future waits for it.
    CloseAtExit closerB{*_b}; // after the future: releases a hung Recv first
    ASSERT_EQ(_a->CloseStream(streamId, true), SPP_OK);
    // 10 s leaves room for the resend interval after the first abort is lost.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SPP_ERROR_NO_STREAM);
    // Exactly one datagram was dropped, so B's wait ended on a resent abort.
    EXPECT_EQ(_linkA.RuleDropCount(), 1);
}

// Scans every captured record for the success line and checks each one's level.
TEST_F(ConnectionTest, ASuccessfulCloseIsLoggedAtDebugLevel) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    LogCapture log;
    ASSERT_EQ(_a->CloseStream(streamId, false), SPP_OK);
    const std::string text = "SppUdpConnection::CloseStream(sock=" + std::to_string(_a->GetSocket()) +
                             "): ApiClientClose() successful on stream " + std::to_string(streamId) + ".";
    int levels = 0;
    for (const LogRecord& record : log.Records()) {
        if (record.message == text) {
            // 0 is the debug level the test name requires.
            EXPECT_EQ(record.level, 0);
            ++levels;
        }
    }
    // Exactly one such line: a single graceful close logs it once.
    EXPECT_EQ(levels, 1);
}

// A stray ABORT_STREAM (a late resend, or forged: nothing authenticates it)
// reaches one end of a live stream. `lostType` names the packet type whose
// first datagram of the abort exchange is lost (0: none); `oldReceiver`
// makes the receiving side behave as the previous build did, which sent
// ABORT_STREAM only for streams its own API aborted.
struct StrayAbort {
    // Used as the test-name suffix by the instantiation below.
    const char* name;
    // True: the stray abort is sent from B's socket to A, the sending side. False: from A's socket
    // to B, the receiving side. Either way it comes from the real peer's address.
    bool toSender;
    // Both links share one `lost` flag, so at most one datagram of this type is dropped over the
    // whole exchange; the 0 of the cases matches no packet.
    int lostType;
    // Makes B's link drop every ABORT_STREAM that B sends.
    bool oldReceiver;
};

// The stray-abort fixture, with a helper that gets one particular stream id back once it is free
// again.
class StrayAbortTest : public ConnectionTest, public testing::WithParamInterface<StrayAbort> {
protected:
    // Opens streams on `_a`, holding them, until `streamId` comes back
    // (every other id is then taken); false if it does not within 10 s.
    bool ReopenOnA(int streamId) {
        // Each successful open that returns another id keeps that stream open, so repeated calls
        // use up the other ids until `streamId` is the only free one left.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            int id = -1;
            if (_a->OpenStream(&id) == SPP_OK && id == streamId)
                return true;
            // A failed OpenStream sets `id` to -1; the pause lets pending abort acknowledgements
            // free an id before the next try.
            if (id < 0)
                std::this_thread::sleep_for(20ms); // every free id waits for its abort to be acknowledged
        }
        return false;
    }
};

// A stream first proves it works, then a stray ABORT_STREAM must end both ends well within 5 s,
// after which the same id must carry a new stream intact.
TEST_P(StrayAbortTest, BothEndsCloseAndTheIdCarriesANewStreamWhole) {
    const StrayAbort stray = GetParam();
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    constexpr long kFirst = 100000;
    auto received = std::async(std::launch::async, [&] { return receivePattern(*_b, streamId, kFirst, 1); });
    ASSERT_EQ(sendPattern(*_a, streamId, kFirst, 1), SPP_OK);
    // -1 from receivePattern means every byte of the first 100000 arrived intact, so the stream is
    // live before the stray abort.
    ASSERT_EQ(received.get(), -1);

    // Shared between the two drop rules, so the first datagram of `lostType` on either link is the
    // only one dropped.
    auto lost = std::make_shared<std::atomic<bool>>(false);
    auto loseFirst = [lost, type = stray.lostType](const LinkShim::Datagram& d) {
        return d.type == type && !lost->exchange(true);
    };
    _linkA.SetDropRule(loseFirst);
    // The old-receiver case drops all of B's ABORT_STREAMs; the shared first-loss rule applies as
    // well.
    _linkB.SetDropRule([loseFirst, old = stray.oldReceiver](const LinkShim::Datagram& d) {
        return (old && d.type == PACKET_TYPE_ABORT_STREAM) || loseFirst(d);
    });
    // Reads until the stream ends; what A sent before it heard of the end
    // may arrive first.
    auto waiting = std::async(std::launch::async, [&] {
        int result = SPP_OK;
        // Up to 1000 reads of 10 s each: data A sent before it learned of the abort may still come
        // first, and the loop stops at the first result other than SPP_OK.
        for (int i = 0; i < 1000 && result == SPP_OK; ++i) {
            char buffer[64];
            int got = 0;
            result = _b->Recv(streamId, buffer, sizeof buffer, &got, 10000);
        }
        return result;
    });
    CloseAtExit closerA{*_a}; // after the future: releases a hung Recv first
    CloseAtExit closerB{*_b};

    SppUdpPacket abort;
    abort.Init(PACKET_TYPE_ABORT_STREAM, 0, nullptr);
    abort.SetStreamId(streamId);
    const auto start = std::chrono::steady_clock::now();
    // The datagram goes out from the peer's own socket, so the receiving end takes it as coming
    // from its peer.
    if (stray.toSender)
        sendDatagram(_b->GetSocket(), abort, _socketA._address);
    else
        sendDatagram(_a->GetSocket(), abort, _socketB._address);
    int sendResult = SPP_OK;
    // A keeps sending small messages 20 ms apart, up to 500 times (about 10 s), until its side of
    // the stream is gone.
    for (int i = 0; i < 500 && sendResult == SPP_OK; ++i) {
        sendResult = _a->Send(streamId, "more", 4);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(sendResult, SPP_ERROR_NO_STREAM);
    ASSERT_EQ(waiting.wait_for(12s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SPP_ERROR_NO_STREAM);
    // The time from the stray abort until both ends had returned SPP_ERROR_NO_STREAM; it is
    // printed and kept as a test property.
    const auto both = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("%s: both ends closed after %lld ms\n", stray.name, static_cast<long long>(both.count()));
    RecordProperty("both_closed_ms", static_cast<int>(both.count()));
    EXPECT_LT(both, 5s) << "by the abort exchange, not the 15 s stall limit";
    // A case with a lost type must have dropped exactly one datagram, and the case with none must
    // have dropped nothing.
    EXPECT_EQ(lost->load(), stray.lostType != 0);

    // The id can be reused only after both ends have let it go.
    ASSERT_TRUE(ReopenOnA(streamId));
    constexpr long kSecond = 50000;
    auto sending = std::async(std::launch::async, [&] { return sendPattern(*_a, streamId, kSecond, 2); });
    int announced = -1;
    ASSERT_EQ(_b->WaitForNewStream(&announced, 10000), SPP_OK);
    // The new stream must be announced under the old id, and its bytes must not mix with the first
    // stream's.
    EXPECT_EQ(announced, streamId);
    EXPECT_EQ(receivePattern(*_b, streamId, kSecond, 2, 10000), -1) << "-1: every byte of the new stream";
    EXPECT_EQ(sending.get(), SPP_OK);
}

// Seven cases: the stray abort at either end, with nothing lost or with the first abort or
// acknowledgement lost; the old-receiver case is run only toward the sender.
INSTANTIATE_TEST_SUITE_P(
    Ends, StrayAbortTest,
    testing::Values(StrayAbort{"ToSender", true, 0, false},
                    StrayAbort{"ToSenderFirstAbortAckLost", true, PACKET_TYPE_ABORT_STREAM_ACK, false},
                    StrayAbort{"ToSenderFirstAbortLost", true, PACKET_TYPE_ABORT_STREAM, false},
                    StrayAbort{"ToSenderOfAnOldReceiver", true, 0, true},
                    StrayAbort{"ToReceiver", false, 0, false},
                    StrayAbort{"ToReceiverFirstAbortAckLost", false, PACKET_TYPE_ABORT_STREAM_ACK, false},
                    StrayAbort{"ToReceiverFirstAbortLost", false, PACKET_TYPE_ABORT_STREAM, false}),
    [](const testing::TestParamInfo<StrayAbort>& info) { return info.param.name; });

// The previous build's behaviour on B's side: no ABORT_STREAM but for the
// streams its own API aborts. Aborts either way still end both ends.
TEST_F(ConnectionTest, APeerOfThePreviousBuildSeesAbortsBothWays) {
    // Aborts in both directions against a B that sends ABORT_STREAM only for a stream it aborts
    // itself.
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    std::atomic<int> abortedByB{-1};
    // `abortedByB` stays -1 while A aborts, so all of B's aborts are dropped then; in the second
    // round it names B's own stream, whose abort passes.
    _linkB.SetDropRule([&](const LinkShim::Datagram& d) {
        return d.type == PACKET_TYPE_ABORT_STREAM && d.streamId != abortedByB;
    });
    // First A aborts, then B, each on a fresh stream.
    for (const bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "the new side aborts" : "the old side aborts");
        const int streamId = OpenKnownStream(*_a, *_b);
        if (!aFirst)
            abortedByB = streamId;
        SppUdpConnection& aborting = aFirst ? *_a : *_b;
        SppUdpConnection& other = aFirst ? *_b : *_a;
        // A baseline, so only the aborts A sends in this round are counted.
        const int abortsFromA = _linkA.SentCount(PACKET_TYPE_ABORT_STREAM);
        ASSERT_EQ(aborting.CloseStream(streamId, true), SPP_OK);
        EXPECT_TRUE(waitUntil([&] { return !other.IsStreamOpen(streamId); }, 5s));
        // The new side's aborts stop once acknowledged: at most the first
        // and, when it took the old side's abort, its own.
        std::this_thread::sleep_for(2500ms);
        // After 2.5 s, more than two resend intervals, A has sent at most one abort in this round,
        // so its aborts stop once acknowledged and do not repeat.
        EXPECT_LE(_linkA.SentCount(PACKET_TYPE_ABORT_STREAM) - abortsFromA, 1);
    }
}

// Faults on both links; `fromTheStart` sets them before the handshake.
struct RandomLoss {
    // Used as the test-name suffix by the instantiation below.
    const char* name;
    LinkShim::Faults faults;
    bool fromTheStart;
};

// The connection fixture parameterised by link faults.
class RandomLossTest : public ConnectionTest, public testing::WithParamInterface<RandomLoss> {};

// Sixteen streams of 40000 bytes each cross faulty links at once, and each must arrive intact, end
// with SPP_EOS and close gracefully.
TEST_P(RandomLossTest, SixteenStreamsArriveIntactAndCloseGracefully) {
    constexpr int kStreams = 16;
    constexpr long kSize = 40000;
    const RandomLoss loss = GetParam();
    // Only here do the faults also cover the handshake; otherwise they start once the pair is
    // connected.
    if (loss.fromTheStart) {
        _linkA.SetFaults(loss.faults);
        _linkB.SetFaults(loss.faults);
    }
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    _linkA.SetFaults(loss.faults);
    _linkB.SetFaults(loss.faults);
    // Declared first, destroyed last: should a call hang, closing the
    // connections releases it before the futures wait for it.
    std::vector<std::future<int>> senders;
    std::vector<std::future<long>> receivers;
    CloseAtExit closerA{*_a};
    CloseAtExit closerB{*_b};
    for (int i = 0; i < kStreams; ++i) {
        int streamId = -1;
        ASSERT_EQ(_a->OpenStream(&streamId), SPP_OK);
        // `streamId` is copied into each lambda, and the stream's own id also seeds its byte
        // pattern, so a byte delivered on the wrong stream shows up as damage.
        senders.push_back(std::async(std::launch::async, [&, streamId] {
            const int sent = sendPattern(*_a, streamId, kSize, streamId);
            // The graceful close runs only after a full send, and its result becomes the sender's
            // result.
            return sent != SPP_OK ? sent : _a->CloseStream(streamId, false);
        }));
    }
    for (int i = 0; i < kStreams; ++i) {
        int streamId = -1;
        ASSERT_EQ(_b->WaitForNewStream(&streamId, 30000), SPP_OK);
        receivers.push_back(std::async(std::launch::async, [&, streamId] {
            // -1 means intact; the one-byte read after it must then return SPP_EOS.
            const long intact = receivePattern(*_b, streamId, kSize, streamId, 30000);
            char rest = 0;
            int received = 0;
            const int end = _b->Recv(streamId, &rest, 1, &received, 30000);
            // Intact data with anything but SPP_EOS after it returns -100 minus that code, so the
            // failure message shows the code that came instead of the end.
            return intact == -1 && end != SPP_EOS ? -100L - end : intact;
        }));
    }
    for (auto& receiver : receivers)
        EXPECT_EQ(receiver.get(), -1) << "-1: every byte intact, then the end of stream";
    for (auto& sender : senders) {
        // 60 s bounds each graceful close, so one that hangs fails the test instead of blocking
        // it.
        ASSERT_EQ(sender.wait_for(60s), std::future_status::ready) << "a graceful close hangs";
        EXPECT_EQ(sender.get(), SPP_OK);
    }
    int announced = -1;
    // All 16 were announced in the loop above; a 17th announcement would be a stream delivered
    // twice.
    EXPECT_EQ(_b->WaitForNewStream(&announced, 500), SPP_ERROR_TIMEOUT) << "no stream arrived twice";
}

INSTANTIATE_TEST_SUITE_P(
    Links, RandomLossTest,
    testing::Values(RandomLoss{"OnePercent", {1, 0, 0}, false}, RandomLoss{"TenPercent", {10, 0, 0}, false},
                    RandomLoss{"TenPercentDuplicatedAndReordered", {10, 5, 5}, false},
                    RandomLoss{"TenPercentFromTheFirstHandshakePacket", {10, 0, 0}, true}),
    [](const testing::TestParamInfo<RandomLoss>& info) { return info.param.name; });

// A connection whose writer thread cannot be started.
class NoWriterConnection : public SppUdpConnection {
public:
    using SppUdpConnection::SppUdpConnection;

protected:
    // Returning false for WRITER makes thread start fail once the rendezvous is over.
    bool CreateThread(ThreadRole role, std::thread& thread, std::function<void()> body) override {
        return role == ThreadRole::WRITER ? false : SppUdpConnection::CreateThread(role, thread, std::move(body));
    }
};

TEST_F(ConnectionTest, AWriterThatCannotStartEndsTheReaderAndFails) {
    // Replaced before ConnectPair so that A's handshake uses the refusing subclass.
    _a = std::make_unique<NoWriterConnection>(_linkA);
    LogCapture log;
    const auto results = ConnectPair();
    // A's rendezvous succeeded, but thread start failed, so ConnectPair reports
    // SPP_ERROR_THREAD_START for A.
    EXPECT_EQ(results.first, SPP_ERROR_THREAD_START);
    // The log line shows thread start failed with 1020 after a successful rendezvous.
    EXPECT_TRUE(log.Has("RdVWithPeer(sock=" + std::to_string(_socketA._socket) +
                        "): rendezVous succeed but threadStart() failed with 1020"));
    EXPECT_EQ(_a->getState(), NOT_CONNECTED);
    // -1 shows the connection no longer holds the socket once starting fails.
    EXPECT_EQ(_a->GetSocket(), -1) << "the caller keeps its socket";
}

// The raw peer socket answers the handshake, then speaks datagram by datagram.
class RawPeerTest : public ConnectionTest {
protected:
    // Builds a DATA packet field by field. The counter goes into byte 7 and is cut to 8 bits, so
    // resends of one packet can be told apart by the counter their acknowledgement echoes.
    SppUdpPacket DataPacket(int streamId, int number, int counter, uint8_t flags, const std::string& data) {
        SppUdpPacket packet;
        packet.Init(PACKET_TYPE_DATA, static_cast<int>(data.size()), data.data());
        packet.SetStreamId(streamId);
        packet.SetPacketNumber(number);
        packet.GetDatagram()[7] = static_cast<unsigned char>(counter);
        packet.SetFlags(flags);
        return packet;
    }
    // Sends from the raw peer socket, the address A took as its peer in the handshake.
    void SendToA(SppUdpPacket packet) { sendDatagram(_peer._socket, packet, _socketA._address); }
    // The acknowledgement records {stream, counter, number} that arrive
    // within `limitMs`.
    std::vector<std::tuple<int, int, int>> ReadAcks(int limitMs) {
        // Each ACK payload is read as 4-byte records: stream, counter, and a 16-bit packet number,
        // high byte first. Datagrams of any other type are skipped, and a trailing part shorter
        // than 4 bytes is ignored.
        std::vector<std::tuple<int, int, int>> records;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            SppUdpPacket packet;
            // Each read waits at most 20 ms, so the loop checks the time limit often.
            if (!readDatagram(_peer._socket, packet, 20) || packet.GetPacketType() != PACKET_TYPE_ACK)
                continue;
            for (int i = 0; i + 4 <= packet.GetPayloadSize(); i += 4) {
                const unsigned char* r = packet.GetPayload() + i;
                records.emplace_back(r[0], r[1], (r[2] << 8) | r[3]);
            }
        }
        return records;
    }
};

// A resent first packet is acknowledged again under its new counter, but the stream is neither
// announced nor delivered a second time.
TEST_F(RawPeerTest, ARetransmittedFirstPacketIsAcknowledgedAgain) {
    ASSERT_EQ(ConnectToRawPeer(), SPP_OK);
    const uint8_t first = PACKET_FLAG_OPEN_STREAM | PACKET_FLAG_END_OF_MESSAGE;
    SendToA(DataPacket(3, 10, 0, first, "first"));
    int streamId = -1;
    ASSERT_EQ(_a->WaitForNewStream(&streamId, 5000), SPP_OK);
    EXPECT_EQ(streamId, 3);
    auto acks = ReadAcks(300);
    // The acknowledgement names stream 3, counter 0 and packet number 10, echoing the packet just
    // sent.
    EXPECT_NE(std::find(acks.begin(), acks.end(), std::make_tuple(3, 0, 10)), acks.end());
    // The same packet again with counter 1, as a resend would carry it.
    SendToA(DataPacket(3, 10, 1, first, "first"));
    acks = ReadAcks(300);
    EXPECT_NE(std::find(acks.begin(), acks.end(), std::make_tuple(3, 1, 10)), acks.end());
    int announced = -1;
    EXPECT_EQ(_a->WaitForNewStream(&announced, 100), SPP_ERROR_TIMEOUT) << "the stream is announced once";
    int result = -1;
    EXPECT_EQ(recvString(*_a, 3, &result), "first");
}

// The peer's stream 3 carried `filed` one-packet messages, all read here;
// then a packet numbered 10 with the open flag and `counter` arrives: a
// resend or copy of the stream's first packet, or the first packet of a new
// stream on the id after the peer ended the old one unheard.
struct FirstPacketAgain {
    // Used as the test-name suffix by the instantiation below.
    const char* name;
    // How many one-packet messages, numbered 10 upwards, the old stream carried before the packet
    // numbered 10 arrives again.
    int filed;
    // The counter byte of the repeated packet: 0 for a first sending, otherwise a resend.
    int counter;
    // Whether the case expects the old stream to end and a new one to open on the same id.
    bool opensNewStream;
};

// The raw-peer fixture parameterised by how the packet numbered 10 comes back.
class FirstPacketAgainTest : public RawPeerTest, public testing::WithParamInterface<FirstPacketAgain> {};

// A packet numbered 10 with the open flag arrives again on a stream that is already open; whether
// A keeps the old stream or starts a new one depends on the case.
TEST_P(FirstPacketAgainTest, OnlyAFirstSendingPastTheFirstWindowEndsTheOldStream) {
    const FirstPacketAgain c = GetParam();
    ASSERT_EQ(ConnectToRawPeer(), SPP_OK);
    constexpr int kId = 3;
    // Packet numbers run from 10 to 10 + filed - 1, and only the first carries the open flag.
    for (int i = 0; i < c.filed; ++i) {
        const uint8_t open = i == 0 ? PACKET_FLAG_OPEN_STREAM : 0;
        SendToA(DataPacket(kId, 10 + i, 0, open | PACKET_FLAG_END_OF_MESSAGE, "old" + std::to_string(i)));
    }
    int announced = -1;
    ASSERT_EQ(_a->WaitForNewStream(&announced, 5000), SPP_OK);
    int result = -1;
    for (int i = 0; i < c.filed; ++i)
        ASSERT_EQ(recvString(*_a, kId, &result), "old" + std::to_string(i));
    // Waits up to 5 s for what follows on the old stream: the end of it, or the "next" message
    // sent in the else branch.
    auto waiting = std::async(std::launch::async, [&] {
        int waitResult = -1;
        const std::string data = recvString(*_a, kId, &waitResult, 5000);
        return std::make_pair(waitResult, data);
    });
    CloseAtExit closer{*_a}; // after the future: releases a hung Recv first
    (void)ReadAcks(100);
    SendToA(DataPacket(kId, 10, c.counter, PACKET_FLAG_OPEN_STREAM | PACKET_FLAG_END_OF_MESSAGE, "new"));
    const auto acks = ReadAcks(300);
    // The repeated packet is acknowledged with its own counter in every case, whether it opens a
    // new stream or not.
    EXPECT_NE(std::find(acks.begin(), acks.end(), std::make_tuple(kId, c.counter, 10)), acks.end());
    if (c.opensNewStream) {
        ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
        // The old stream ends with SPP_ERROR_NO_STREAM and no data, and the new stream is
        // announced under the same id.
        EXPECT_EQ(waiting.get(), std::make_pair(int{SPP_ERROR_NO_STREAM}, std::string()));
        ASSERT_EQ(_a->WaitForNewStream(&announced, 1000), SPP_OK);
        EXPECT_EQ(announced, kId);
        EXPECT_EQ(recvString(*_a, kId, &result), "new");
    } else {
        // A copy or a resend opens nothing, and the old stream goes on with the next number in
        // sequence.
        EXPECT_EQ(_a->WaitForNewStream(&announced, 100), SPP_ERROR_TIMEOUT);
        SendToA(DataPacket(kId, 10 + c.filed, 0, PACKET_FLAG_END_OF_MESSAGE, "next"));
        EXPECT_EQ(waiting.get(), std::make_pair(int{SPP_OK}, std::string("next"))) << "the stream goes on";
    }
}

// As the cases show, counter 0 after 33 or more packets opens a new stream, while 32 or fewer, or
// any nonzero counter, keep the old one.
INSTANTIATE_TEST_SUITE_P(
    Streams, FirstPacketAgainTest,
    testing::Values(FirstPacketAgain{"ACopyWithinTheFirstWindow", 20, 0, false},
                    FirstPacketAgain{"ACopyAtTheEdgeOfTheFirstWindow", 32, 0, false},
                    FirstPacketAgain{"AResendPastTheFirstWindow", 71, 1, false},
                    FirstPacketAgain{"AFirstSendingPastTheFirstWindow", 33, 0, true},
                    FirstPacketAgain{"AFirstSendingAfter100000Bytes", 71, 0, true}),
    [](const testing::TestParamInfo<FirstPacketAgain>& info) { return info.param.name; });

// Handshake packets that arrive after A is connected get an RDV_ACK back, one per 500 ms at most,
// and none once the peer has sent a KEEP-ALIVE.
TEST_F(RawPeerTest, LateHandshakePacketsAreAnsweredUntilThePeerShowsItIsConnected) {
    ASSERT_EQ(ConnectToRawPeer(), SPP_OK);
    // Counts the RDV_ACKs that reach the raw peer within the limit, skipping every other packet.
    auto rdvAcksWithin = [&](int limitMs) {
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            SppUdpPacket packet;
            if (readDatagram(_peer._socket, packet, 20) && packet.GetPacketType() == PACKET_TYPE_RDV_ACK)
                ++count;
        }
        return count;
    };
    // Throws away the answers to the handshake's last packets, so the count below sees only
    // answers to the five sent next.
    rdvAcksWithin(600); // answers to the handshake's last packets
    for (int i = 0; i < 5; ++i)
        SendToA(rdvPacket(i % 2 == 0 ? PACKET_TYPE_RDV_ACK : PACKET_TYPE_RDV_PING));
    EXPECT_EQ(rdvAcksWithin(300), 1) << "at most one answer per 500 ms";
    SppUdpPacket keepAlive;
    keepAlive.Init(PACKET_TYPE_KEEP_ALIVE, 0, nullptr);
    SendToA(keepAlive);
    // 600 ms is past the 500 ms spacing, so the RDV_ACK after it is ignored because of the
    // KEEP-ALIVE, not because of the spacing.
    std::this_thread::sleep_for(600ms);
    SendToA(rdvPacket(PACKET_TYPE_RDV_ACK));
    EXPECT_EQ(rdvAcksWithin(300), 0) << "the peer showed it is connected";
}

// Three kinds of bad datagram, each sent many times, produce one log line per kind per second; the
// lines held back are counted, and the link stays up.
TEST_F(RawPeerTest, BadDatagramsAreLoggedAtMostOnceASecond) {
    ASSERT_EQ(ConnectToRawPeer(), SPP_OK);
    const std::string sock = std::to_string(_a->GetSocket());
    LogCapture log;
    SppUdpPacket acks;
    std::vector<unsigned char> records;
    // 357 records of 4 bytes, a 1428-byte payload, for streams 100 to 199 over and over, each with
    // counter 0 and packet number 10. Every record names a stream A does not have.
    for (int i = 0; i < 357; ++i)
        records.insert(records.end(), {static_cast<unsigned char>(100 + i % 100), 0, 0, 10});
    acks.Init(PACKET_TYPE_ACK, static_cast<int>(records.size()), records.data());
    SendToA(acks);
    const uint32_t invalidBefore = _a->GetInvalidDatagramCount();
    for (int i = 0; i < 20; ++i) {
        SppUdpPacket corrupt;
        corrupt.Init(PACKET_TYPE_KEEP_ALIVE, 0, nullptr);
        corrupt.WriteChecksum();
        // The checksum is written first and byte 11 is flipped after, so each copy fails the
        // checksum.
        corrupt.GetDatagram()[11] ^= 0xff;
        sendDatagram(_peer._socket, corrupt, _socketA._address, false);
        // A stranger's garbage is counted, never checked or logged.
        sendDatagram(_socketB._socket, corrupt, _socketA._address, false);
    }
    // 20 from the peer and 20 from B's socket, which is not A's peer here, so 40 invalid datagrams
    // in all.
    EXPECT_TRUE(waitUntil([&] { return _a->GetInvalidDatagramCount() >= invalidBefore + 40; }, 10s));
    // The lines are written after the counters move: wait for the lines themselves.
    const std::string invalidPacket = "SppUdpConnection::readPacket(sock=" + sock + "): INVALID PACKET";
    EXPECT_TRUE(waitUntil(
        [&] {
            return log.CountContaining("): invalid stream ") > 0 && log.Count("SppUdpPacket: invalid checksum.\n") > 0 &&
                   log.Count(invalidPacket) > 0;
        },
        10s));
    // One bad ACK carrying 357 records produced a single "invalid stream" line.
    EXPECT_EQ(log.CountContaining("): invalid stream "), 1u);
    EXPECT_EQ(log.Count("SppUdpPacket: invalid checksum.\n"), 1u);
    EXPECT_EQ(log.Count(invalidPacket), 1u);
    // Past the one-second limit, so the next bad datagram from the peer is logged again.
    std::this_thread::sleep_for(1100ms);
    SppUdpPacket corrupt;
    corrupt.Init(PACKET_TYPE_KEEP_ALIVE, 0, nullptr);
    corrupt.WriteChecksum();
    corrupt.GetDatagram()[11] ^= 0xff;
    sendDatagram(_peer._socket, corrupt, _socketA._address, false);
    // The count of left-out lines is logged just after the line itself.
    EXPECT_TRUE(waitUntil([&] { return log.Has("19 more lines like the one above were left out"); }, 10s));
    EXPECT_EQ(log.Count("SppUdpPacket: invalid checksum.\n"), 2u);
    EXPECT_FALSE(_a->IsClosed());
}

// Data for a stream A does not know, and an open on an id A opened itself, are both counted as
// received but never acknowledged or announced.
TEST_F(RawPeerTest, DataForUnknownOrLocalStreamsIsNotAcknowledged) {
    ASSERT_EQ(ConnectToRawPeer(), SPP_OK);
    int local = -1;
    ASSERT_EQ(_a->OpenStream(&local), SPP_OK);
    // No open flag and no stream 9 on A's side, so there is nothing this packet could belong to.
    SendToA(DataPacket(9, 10, 0, PACKET_FLAG_END_OF_MESSAGE, "no stream"));
    // The open flag on an id A opened itself must not announce a stream to A.
    SendToA(DataPacket(local, 10, 0, PACKET_FLAG_OPEN_STREAM | PACKET_FLAG_END_OF_MESSAGE, "clash"));
    EXPECT_TRUE(ReadAcks(300).empty());
    // Both datagrams reached A and were counted, so the missing acknowledgements mean A refused
    // them, not that they were lost.
    EXPECT_TRUE(waitUntil([&] { return _a->GetStat(SppUdpConnection::STAT_DATA_RECEIVED) == 2; }, 5s));
    int streamId = -1;
    EXPECT_EQ(_a->WaitForNewStream(&streamId, 100), SPP_ERROR_TIMEOUT);
}

} // namespace
} // namespace tpn_test
