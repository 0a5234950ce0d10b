// Connections under real datagram loss: a private network namespace where
// nftables drops 10 % of the UDP datagrams on input, so each direction of
// the loopback loses its share, handshake packets included. Needs root.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include "ConnectionFixture.h"
#include "support/LossyNamespace.h"

namespace tpn_test {
namespace {

constexpr int kLossPerMille = 100;

// Two connections on sockets made inside the namespace.
struct Pair {
    LoopbackSocket socketA;
    LoopbackSocket socketB;
    std::unique_ptr<SppUdpConnection> a = std::make_unique<SppUdpConnection>();
    std::unique_ptr<SppUdpConnection> b = std::make_unique<SppUdpConnection>();

    std::pair<int, int> Connect() { return connectPair(*a, socketA, *b, socketB); }
};

class NetnsLossTest : public testing::Test {
protected:
    void SetUp() override {
        // Before any socket of the test exists: sockets belong to the
        // namespace they are made in.
        std::string reason;
        if (!_lab.Enter(&reason))
            GTEST_SKIP() << "no private network namespace here: " << reason;
        ASSERT_TRUE(_lab.SetLoss(kLossPerMille));
    }

    LossyNamespace _lab;
    SppManager _manager;
};

// Both handshakes end connected, and a message crosses the new link.
bool rendezvousWorks(Pair& pair) {
    if (pair.Connect() != std::make_pair(0, 0))
        return false;
    CloseAtExit closerA{*pair.a};
    CloseAtExit closerB{*pair.b};
    int streamId = -1;
    if (pair.a->OpenStream(&streamId) != SPP_OK || pair.a->Send(streamId, "hi", 2) != SPP_OK)
        return false;
    int announced = -1;
    char buffer[4];
    int received = 0;
    return pair.b->WaitForNewStream(&announced, 10000) == SPP_OK &&
           pair.b->Recv(announced, buffer, sizeof buffer, &received, 10000) == SPP_OK && received == 2;
}

TEST_F(NetnsLossTest, FiftyRendezvousAtTenPercentLossFailAtMostOnce) {
    constexpr int kRounds = 50;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        Pair pair;
        if (!rendezvousWorks(pair))
            ++failures;
    }
    std::printf("rendezvous failures at %d %% loss: %d of %d\n", kLossPerMille / 10, failures, kRounds);
    RecordProperty("rendezvous_failures", failures);
    EXPECT_LE(failures, 1);
}

TEST_F(NetnsLossTest, EightStreamsOfFiveMegabytesArriveIntactAtTenPercentLoss) {
    constexpr int kStreams = 8;
    constexpr long kSize = 5'000'000;
    Pair pair;
    ASSERT_EQ(pair.Connect(), std::make_pair(0, 0));
    // Declared first, destroyed last: should a call hang, closing the
    // connections releases it before the futures wait for it.
    std::vector<std::future<int>> senders;
    std::vector<std::future<long>> receivers;
    CloseAtExit closerA{*pair.a};
    CloseAtExit closerB{*pair.b};
    for (int i = 0; i < kStreams; ++i) {
        int streamId = -1;
        ASSERT_EQ(pair.a->OpenStream(&streamId), SPP_OK);
        senders.push_back(std::async(std::launch::async, [&, streamId] {
            const int sent = sendPattern(*pair.a, streamId, kSize, streamId);
            return sent != SPP_OK ? sent : pair.a->CloseStream(streamId, false);
        }));
    }
    for (int i = 0; i < kStreams; ++i) {
        int streamId = -1;
        ASSERT_EQ(pair.b->WaitForNewStream(&streamId, 30000), SPP_OK);
        receivers.push_back(std::async(std::launch::async, [&, streamId] {
            return receivePattern(*pair.b, streamId, kSize, streamId, 60000);
        }));
    }
    for (auto& receiver : receivers)
        EXPECT_EQ(receiver.get(), -1) << "-1: every byte intact";
    for (auto& sender : senders) {
        ASSERT_EQ(sender.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a graceful close hangs";
        EXPECT_EQ(sender.get(), SPP_OK);
    }
}

} // namespace
} // namespace tpn_test
