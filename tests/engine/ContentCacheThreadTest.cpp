// The content cache's worker with players and answering threads at once: a
// player that stops reading holds up nobody and is dropped after 120 s,
// shutdown ends stalled senders, and many transfers stay byte-exact while
// pieces are stored and cleaned up around them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "ContentCacheFixture.h"
#include "support/LogCapture.h"

namespace engine_test {
namespace {

// Adds a wall-clock poll for conditions that the cache's other threads bring about.
class ContentThreadTest : public ContentCacheTest {
protected:
    // Polls every 5 ms against the steady clock, not the test clock, since the other threads move
    // on in real time. Returns false once `limitMs` passes without the condition holding.
    static bool Eventually(const std::function<bool()>& condition, int limitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

TEST_F(ContentThreadTest, StalledPlayerHoldsUpNobodyAndIsDroppedAfterTwoMinutes)
{
    OpenCache();
    // 4 MiB stored as 32 pieces of 131072 bytes, so file 5 is served wholly from the cache.
    const int64_t size = 4 * 1048576;
    for (int64_t offset = 0; offset < size; offset += 131072)
        StorePiece(5, size, offset, 131072);
    StartWorker();
    // This player never reads from its socket.
    Player stalled(4096);
    ASSERT_TRUE(_contentCache->AsyncWriteXFileToSocket(stalled.TakeSocket(), kHead, kBuddy, _buddyId,
                                                       SongFile(5, size), XREQUEST_TYPE_RAW, 0, 0));
    // A second player of the same file, and a third whose file comes from
    // the buddy, go on while the first takes nothing.
    Player reading;
    ASSERT_TRUE(_contentCache->AsyncWriteXFileToSocket(reading.TakeSocket(), kHead, kBuddy, _buddyId,
                                                       SongFile(5, size), XREQUEST_TYPE_RAW, 0, 0));
    // Read in full while the stalled transfer is still open.
    EXPECT_TRUE(SameBytes(kHead + FileBytes(0, size), reading.ReadToEnd()));
    Player streamed;
    ASSERT_TRUE(_contentCache->AsyncWriteXFileToSocket(streamed.TakeSocket(), kHead, kBuddy, _buddyId,
                                                       SongFile(6, size), XREQUEST_TYPE_RAW, 0, 0));
    {
        BytesInputStream stream(FileBytes(0, size));
        // The buddy's answer runs on its own thread while this thread reads the player.
        std::thread answer([&] {
            EXPECT_TRUE(_contentCache->ReceiveXResponseRawFile(kBuddy, Answer(_files.Last(), size, size), stream));
        });
        EXPECT_TRUE(SameBytes(kHead + FileBytes(0, size), streamed.ReadToEnd()));
        answer.join();
    }
    // Only the stalled transfer is left.
    EXPECT_TRUE(Eventually([&] { return _contentCache->ReadRequestCount() == 1; }));

    tpn_test::LogCapture log;
    // Reporting the buddy after 119 s keeps it online, so the 96 s offline time-out cannot end the
    // stalled request first.
    _clock.Advance(119);
    ReportBuddies();
    // 300 ms of real time lets the worker act on the 119 s, and the request must still be there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1u, _contentCache->ReadRequestCount());
    // The 120th second drops it, with exactly one log line.
    _clock.Advance(1);
    EXPECT_TRUE(Eventually([&] { return _contentCache->ReadRequestCount() == 0; }));
    EXPECT_EQ(1u, log.CountContaining("took nothing for 120 seconds, dropping it"));
    // The stalled player then sees its connection closed, with fewer bytes than the file.
    const std::string got = stalled.ReadToEnd();
    EXPECT_TRUE(stalled.Closed());
    EXPECT_LT(got.size(), static_cast<size_t>(size));
}

TEST_F(ContentThreadTest, ShutdownEndsASenderWaitingForAStalledPlayer)
{
    OpenCache();
    StartWorker();
    const int64_t size = 8 * 1048576;
    // This player never reads, so sending stops partway through the 8 MiB.
    Player stalled(4096);
    ASSERT_TRUE(_contentCache->AsyncWriteXFileToSocket(stalled.TakeSocket(), kHead, kBuddy, _buddyId,
                                                       SongFile(5, size), XREQUEST_TYPE_RAW, 0, 0));
    BytesInputStream stream(FileBytes(0, size));
    std::atomic<bool> returned{false};
    // The answer is expected to block while the player takes nothing.
    std::thread answer([&] {
        EXPECT_FALSE(_contentCache->ReceiveXResponseRawFile(kBuddy, Answer(_files.Last(), size, size), stream));
        returned = true;
    });
    // After 300 ms of real time, the answer has still not returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned.load());
    // Stopping the worker makes the blocked answer return false.
    StopWorker();
    answer.join();
    EXPECT_TRUE(returned.load());
    // A position below the size shows the answer stopped reading its stream early.
    EXPECT_LT(stream.Position(), static_cast<size_t>(size));
}

TEST_F(ContentThreadTest, ManyTransfersStayByteExactWhilePiecesComeAndGo)
{
    // A cache of 1 MiB that is far over its size with pieces nobody read
    // for a year: the worker's clean-up removes them as transfers start.
    OpenCache(1);
    // Six files of 1500000 bytes, with three players on each.
    constexpr int kFiles = 6;
    constexpr int kPlayersPerFile = 3;
    const int64_t size = 1500000;
    // Half the files start cached, some only in part.
    for (unsigned int id = 1; id <= kFiles; ++id) {
        if (id % 2 == 0) {
            for (int64_t offset = 0; offset < size; offset += 100000)
                StorePiece(100 + id, size, offset, std::min<int64_t>(100000, size - offset));
        } else if (id % 3 == 0) {
            StorePiece(100 + id, size, 0, 400000);
        }
    }
    // Ages every piece by 400 days, so the worker's clean-up finds them old while transfers run.
    ContentExecute("update SEGMENTS set DateUsed = DateUsed - 400 * 86400");
    StartWorker();
    // The buddy answers every request on a thread of its own.
    std::atomic<bool> answering{true};
    // `answered` counts how many recorded requests have been taken. Each new one gets its own
    // thread, which streams the bytes from the requested offset to the end.
    std::thread buddy([&] {
        size_t answered = 0;
        std::vector<std::thread> answers;
        while (answering.load()) {
            const auto requests = _files.Requests();
            for (; answered < requests.size(); ++answered) {
                const auto request = requests[answered];
                answers.emplace_back([this, request, size] {
                    BytesInputStream stream(FileBytes(request.offsetInBytes, size), 50000);
                    (void)_contentCache->ReceiveXResponseRawFile(
                        kBuddy, Answer(request, size, size - request.offsetInBytes), stream);
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Answer threads are joined only after answering stops.
        for (std::thread& answer : answers)
            answer.join();
    });
    // Pieces also leave while they are read: retired files, lost rows.
    std::atomic<bool> removing{true};
    // Every 20 ms deletes the rows whose Id % 11 matches the round. Every fifth round also deletes
    // all pieces of one remote id of the buddy, so pieces vanish under running transfers.
    std::thread remover([&] {
        unsigned int round = 0;
        while (removing.load()) {
            ++round;
            ContentExecute("delete from SEGMENTS where Id % 11 == " + std::to_string(round % 11));
            if (round % 5 == 0)
                (void)_contentCache->DeleteFromCache(_buddyId, {100u + round % kFiles});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::thread> players;
    std::atomic<int> exact{0};
    for (unsigned int id = 1; id <= kFiles; ++id) {
        for (int p = 0; p < kPlayersPerFile; ++p) {
            // Players start at bytes 0, 300000 and 600000. Each adds to `exact` only if it got the
            // head and every byte from its start on. A start that fails leaves `exact` short.
            players.emplace_back([&, id, p] {
                const int64_t start = p * 300000;
                Player player;
                if (!_contentCache->AsyncWriteXFileToSocket(player.TakeSocket(), kHead, kBuddy, _buddyId,
                                                            SongFile(100 + id, size), XREQUEST_TYPE_RAW, 0, start))
                    return;
                if (SameBytes(kHead + FileBytes(start, size), player.ReadToEnd(30000)))
                    ++exact;
            });
        }
    }
    // Players are joined first, then the remover, then the buddy thread, which joins its answer
    // threads. Answering stops last, so no player is left with an unanswered request.
    for (std::thread& player : players)
        player.join();
    removing = false;
    remover.join();
    answering = false;
    buddy.join();
    EXPECT_EQ(kFiles * kPlayersPerFile, exact.load());
    // Every read request must end once all players are done.
    EXPECT_TRUE(Eventually([&] { return _contentCache->ReadRequestCount() == 0; }));
}

} // namespace
} // namespace engine_test
