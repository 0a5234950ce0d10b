#include <atomic>
#include <thread>
#include <vector>

#include "ClientCacheFixture.h"

namespace engine_test {
namespace {

const Peer kBob("Bob", "Office");

// The content cache and the manager call back into the client cache from
// every call they receive. Were any of those calls made under the database
// mutex, the callback would wait for that mutex forever.
TEST_F(ClientCacheTest, DoublesCallingBackIntoTheCacheFromEveryCallComplete)
{
    std::atomic<ClientCache*> target{nullptr};
    std::atomic<int> callbacks{0};
    auto callBack = [&] {
        if (ClientCache* cache = target.load()) {
            cache->IsPeerServerOnline(kBob);
            cache->GetPeerServerIdByName(kBob);
            callbacks.fetch_add(1);
        }
    };
    _prepareContent = [&](RecordingContentCache& content) { content.callback = callBack; };
    _requester.callback = callBack;
    auto cache = Make();
    target = cache.get();
    ASSERT_TRUE(cache->Initialize());
    ASSERT_TRUE(cache->Startup());

    constexpr int kRounds = 40;
    std::thread writer([&] {
        for (int round = 0; round < kRounds; ++round) {
            const int signature = 100 + round / 10;  // a new library every ten rounds
            cache->ReceivePeerServersWithState({Reported(kBob, signature, 1000)});
            const unsigned int revision = cache->GetRevisionByPeerId(cache->GetPeerServerIdByName(kBob));
            DeltaContent content;
            content.added = {Song(1000 + static_cast<unsigned int>(round), "Song")};
            if (revision > 2)
                content.deleted = {999 + static_cast<unsigned int>(round)};
            cache->ReceiveXFileSetDelta(Delta(signature, revision, revision + 1, content), kBob);
        }
    });
    std::thread maintenance([&] {
        int64_t lastCheck = 0;
        // A new buddy each round, so that every pass asks the manager for
        // one delta at least (Bob's request is mostly still pending).
        for (int round = 0; round < kRounds; ++round) {
            const Peer other(("Old" + std::to_string(round)).c_str(), "Home");
            cache->ReceivePeerServersWithState({Reported(other, 1, 2)});
            cache->runMaintenancePass(lastCheck);
            cache->deletePeer(cache->GetPeerServerIdByName(other));
        }
    });
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            const int bob = cache->GetPeerServerIdByName(kBob);
            const unsigned int revision = cache->GetRevisionByPeerId(bob);
            std::vector<XFile> songs;
            cache->GetDaapSongs(bob, revision, songs, true);
            cache->getDaapContainerById(bob, 0, revision, 1, true);
            cache->ComputeStats();
            std::vector<int> online;
            cache->GetOnlinePeerServerIds(online);
        }
    });
    writer.join();
    maintenance.join();
    reader.join();
    cache->Shutdown();
    EXPECT_TRUE(cache->WaitForShutdown());
    target = nullptr;

    EXPECT_GT(_content->Count("signature"), 0u);
    EXPECT_GT(_content->Count("deleteFiles"), 0u);
    EXPECT_EQ(_content->Count("deletePeer"), static_cast<size_t>(kRounds));
    EXPECT_GT(_requester.Requests().size(), 0u);
    EXPECT_GT(callbacks.load(), 3 * kRounds);
    EXPECT_EQ(Query("select count(*) from PEERS"), 1);
}

// A shutdown that comes while the maintenance thread is still starting the
// content cache stops and collects the content cache as well.
TEST_F(ClientCacheTest, ShutdownRightAfterStartupStopsTheContentCache)
{
    for (int round = 0; round < 20; ++round) {
        auto cache = Open();
        ASSERT_TRUE(cache->Startup());
        if (round % 2 == 1)
            std::this_thread::yield();
        cache->Shutdown();
        EXPECT_TRUE(cache->WaitForShutdown());
        EXPECT_TRUE(_content->MustShutdown());
    }
}

} // namespace
} // namespace engine_test
