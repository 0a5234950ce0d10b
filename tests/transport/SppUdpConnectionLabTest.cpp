// The slow connection cases: each waits for one of the 5 s or 15 s limits,
// or moves a megabyte each way through a lossy link.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ConnectionFixture.h"
#include "support/LogCapture.h"

namespace tpn_test {
namespace {

using namespace std::chrono_literals;

bool waitForAbortFrom(LinkShim& link) {
    for (int i = 0; i < 500 && link.SentCount(PACKET_TYPE_ABORT_STREAM) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    return link.SentCount(PACKET_TYPE_ABORT_STREAM) > 0;
}

TEST_F(ConnectionTest, ALonePeerGivesUpAfterTheDeadline) {
    LogCapture log;
    sockaddr_in toB = _socketB._address; // nobody answers there
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(_a->RdVWithPeer(_socketA._socket, toB, CONNECT_DIRECT, kLocation, kPeerName, kRdvNumber, 15000),
              SPP_ERROR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_TRUE(log.Has("RdVWithPeer(sock=" + std::to_string(_socketA._socket) + "): rendezVous FAILED ( peer 127.0.0.1:" +
                        std::to_string(ntohs(toB.sin_port)) + " )"));
    EXPECT_EQ(_a->getState(), NOT_CONNECTED);
}

TEST_F(ConnectionTest, AnIdlePairExchangesKeepAlivesAndStaysUp) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    std::this_thread::sleep_for(16s);
    // About one a second each way: a few lost in a row cannot end the link.
    EXPECT_GE(_linkA.SentCount(PACKET_TYPE_KEEP_ALIVE), 12);
    EXPECT_GE(_linkB.SentCount(PACKET_TYPE_KEEP_ALIVE), 12);
    EXPECT_LE(_linkA.SentCount(PACKET_TYPE_KEEP_ALIVE), 17);
    EXPECT_EQ(_a->getState(), CONNECTED);
    EXPECT_EQ(_b->getState(), CONNECTED);
}

TEST_F(ConnectionTest, AVanishedPeerMakesTheConnectionDead) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    int streamId = -1;
    ASSERT_EQ(_a->OpenStream(&streamId), SPP_OK);
    auto waiting = std::async(std::launch::async, [&] {
        char buffer[16];
        int received = 0;
        return _a->Recv(streamId, buffer, sizeof buffer, &received, -1);
    });
    // Should the connection never die, closing it releases the Recv.
    CloseAtExit closer{*_a};
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(_b->CloseConnection(true), SPP_OK);
    ASSERT_EQ(waiting.wait_for(40s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SPP_ERROR_NOT_CONNECTED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 14s);
    EXPECT_EQ(_a->getState(), DEAD);
    EXPECT_EQ(log.CountContaining("): link to 127.0.0.1:" + std::to_string(ntohs(_socketB._address.sin_port)) +
                                  " is DEAD, "),
              1u);
    EXPECT_TRUE(_a->IsClosed());
    EXPECT_EQ(_a->Send(streamId, "x", 1), SPP_ERROR_NOT_CONNECTED);
}

TEST_F(ConnectionTest, AMegabyteEachWayArrivesIntactThroughALossyLink) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const LinkShim::Faults faults{10, 5, 5};
    _linkA.SetFaults(faults);
    _linkB.SetFaults(faults);
    constexpr int kSize = 1 << 20;
    int fromA = -1;
    ASSERT_EQ(_a->OpenStream(&fromA), SPP_OK);
    auto sendA = std::async(std::launch::async, [&] { return sendPattern(*_a, fromA, kSize, 1); });
    int atB = -1;
    ASSERT_EQ(_b->WaitForNewStream(&atB, 30000), SPP_OK);
    ASSERT_EQ(atB, fromA);
    int fromB = -1;
    ASSERT_EQ(_b->OpenStream(&fromB), SPP_OK);
    auto sendB = std::async(std::launch::async, [&] { return sendPattern(*_b, fromB, kSize, 2); });
    auto receiveB = std::async(std::launch::async, [&] { return receivePattern(*_b, atB, kSize, 1); });
    // Should a transfer stall, closing both ends releases every waiting call.
    CloseAtExit closerA{*_a};
    CloseAtExit closerB{*_b};
    int atA = -1;
    ASSERT_EQ(_a->WaitForNewStream(&atA, 30000), SPP_OK);
    EXPECT_EQ(receivePattern(*_a, atA, kSize, 2), -1);
    EXPECT_EQ(receiveB.get(), -1);
    EXPECT_EQ(sendA.get(), SPP_OK);
    EXPECT_EQ(sendB.get(), SPP_OK);
    EXPECT_GT(_a->GetStat(SppUdpConnection::STAT_TRANSMISSIONS + 1), 0u) << "losses were repaired";
}

// The peer dropped the stream and never told (every ABORT_STREAM lost, or
// a forged one): the sending side's Send and its Recv beside it end once
// nothing was acknowledged for 15 s, and the peer hears of the abort.
TEST_F(ConnectionTest, AStreamThePeerDroppedSilentlyEndsWithinTheLimit) {
    ASSERT_EQ(ConnectPair(), std::make_pair(0, 0));
    const int streamId = OpenKnownStream(*_a, *_b);
    _linkA.SetDropRule([](const LinkShim::Datagram& d) { return d.type == PACKET_TYPE_ABORT_STREAM; });
    auto receiving = std::async(std::launch::async, [&] {
        char buffer[64];
        int received = 0;
        return _b->Recv(streamId, buffer, sizeof buffer, &received, -1);
    });
    // After the future: a hung Recv is released before it is waited for.
    CloseAtExit closerA{*_a};
    CloseAtExit closerB{*_b};
    ASSERT_EQ(_a->CloseStream(streamId, true), SPP_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendPattern(*_b, streamId, 4 << 20, 3), SPP_ERROR_NO_STREAM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    ASSERT_EQ(receiving.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(receiving.get(), SPP_ERROR_NO_STREAM);
    EXPECT_TRUE(waitForAbortFrom(_linkB));
    EXPECT_EQ(_a->getState(), CONNECTED);
    EXPECT_EQ(_b->getState(), CONNECTED);
}

} // namespace
} // namespace tpn_test
