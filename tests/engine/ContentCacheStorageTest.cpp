// ClientContent.db: pieces trimmed against each other, the bounded write
// queue, the clean-up policy and its walk, the start-up rules, signatures
// and deletes, and dates past 2038.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "ContentCacheFixture.h"
#include "support/LogCapture.h"

namespace engine_test {
namespace {

using Range = std::pair<int64_t, int64_t>;

// Uses the fixture unchanged. Each test opens the cache itself, some with a size in MiB.
class ContentStorageTest : public ContentCacheTest {};

// Ranges are (start, end) with the end excluded. StorePiece is given the start and end − start.
struct OverlapCase {
    const char* name;
    std::vector<Range> existing;
    Range added;
    std::vector<Range> expected;
};

TEST_F(ContentStorageTest, NewPiecesAreTrimmedAgainstThePiecesPresent)
{
    // "head before a piece" adds 0–100 beside 50–200 and keeps only 0–50. "between two pieces"
    // adds 50–250 and keeps only the gap 100–200. "covering a piece" ends with the new 10–50
    // alone. A piece wholly inside a present one adds nothing.
    const OverlapCase cases[] = {
        {"tail beyond a piece", {{0, 200}}, {100, 300}, {{0, 200}, {200, 300}}},
        {"inside a piece", {{0, 200}}, {100, 150}, {{0, 200}}},
        {"head before a piece", {{50, 200}}, {0, 100}, {{0, 50}, {50, 200}}},
        {"covering a piece", {{20, 40}}, {10, 50}, {{10, 50}}},
        {"between two pieces", {{0, 100}, {200, 300}}, {50, 250}, {{0, 100}, {100, 200}, {200, 300}}},
        {"beside a piece", {{0, 100}}, {100, 200}, {{0, 100}, {100, 200}}},
    };
    OpenCache();
    // Each case bumps the remote id, so its pieces meet only that case's existing pieces.
    unsigned int remoteId = 100;
    for (const OverlapCase& overlap : cases) {
        SCOPED_TRACE(overlap.name);
        ++remoteId;
        for (const Range& piece : overlap.existing)
            StorePiece(remoteId, 1000, piece.first, piece.second - piece.first);
        StorePiece(remoteId, 1000, overlap.added.first, overlap.added.second - overlap.added.first);
        // Pieces must list the file's ranges in order of start, as the expected vectors are
        // written.
        EXPECT_EQ(overlap.expected, Pieces(remoteId));
    }
}

TEST_F(ContentStorageTest, WriteQueueHoldsAtMostTenMebibytes)
{
    OpenCache();
    tpn_test::LogCapture log;
    // Builds a write request of `size` bytes, with a data buffer of exactly that many bytes.
    auto piece = [](int size) {
        auto request = std::make_unique<CacheWriteRequest>();
        request->_peerId = 1;
        request->_remoteId = 1;
        request->_fileSize = 20000000;
        request->_size = size;
        request->_data = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
        return request;
    };
    // The limit is 10485760 bytes (10 MiB). 10485000 + 761 = 10485761 is one byte over, so it is
    // dropped with one log line. 10485000 + 760 = 10485760 lands exactly on the limit and is
    // queued, so the limit is inclusive. After that, even a single byte is dropped.
    ASSERT_TRUE(_contentCache->queueOrDropWriteRequest(piece(10485000)));
    EXPECT_FALSE(_contentCache->queueOrDropWriteRequest(piece(761)));
    EXPECT_EQ(1u, log.CountContaining("queueOrDropWriteRequest: dropping cache write requests ( 10485000 + 761 over "
                                      "memory limit of 10485760 bytes) - queue length is 1"));
    EXPECT_TRUE(_contentCache->queueOrDropWriteRequest(piece(760)));
    EXPECT_FALSE(_contentCache->queueOrDropWriteRequest(piece(1)));
}

TEST_F(ContentStorageTest, PolicyTableGivesSeventyThreeStepsInOrder)
{
    // Each step holds a minimum cache usage in percent, a minimum age in seconds and a percentage
    // to keep.
    const std::vector<CachePolicyStep> steps = buildCachePolicySteps();
    ASSERT_EQ(73u, steps.size());
    struct Expected {
        int usage;
        int64_t age;
        int keep;
    };
    // The ages are 31104000, 15552000, 7776000 and 2592000 s, that is 360, 180, 90 and 30 days.
    // Row 0 keeps nothing past 360 days and half past 180 days.
    const Expected firstSix[] = {{0, 31104000, 0},  {0, 15552000, 50}, {20, 31104000, 0},
                                 {20, 15552000, 25}, {20, 7776000, 50}, {20, 2592000, 80}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(firstSix[i].usage, steps[i]._minCacheUsage) << i;
        EXPECT_EQ(firstSix[i].age, steps[i]._minAge) << i;
        EXPECT_EQ(firstSix[i].keep, steps[i]._percentToKeep) << i;
    }
    // The last row: keep 0 up to 3 days, then 1, 5 and 10 % (3 h and 1 h are one run).
    EXPECT_EQ(95, steps.back()._minCacheUsage);
    EXPECT_EQ(3600, steps.back()._minAge);
    EXPECT_EQ(10, steps.back()._percentToKeep);
    // Minimum usage never falls from one step to the next.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1]._minCacheUsage, steps[i]._minCacheUsage);
}

TEST_F(ContentStorageTest, CleanupWalksTheRowsBelowTheUsageAndSparesFileHeads)
{
    // 1 MiB of cache, 515 KiB in the first KiB of a file: usage 50 %.
    OpenCache(1);
    // 515 × 1024 = 527360 bytes of a 1048576-byte cache is 50.3 %, logged as 50 %. The piece
    // starts at offset 0.
    StorePiece(1, 4000000, 0, 515 * 1024);
    // 400 days make the piece older than the age of every step.
    _clock.Advance(400 * 86400);
    tpn_test::LogCapture log;
    // false: the sequence removed nothing, so the head piece survived every row.
    EXPECT_FALSE(_contentCache->runCleanupStep());
    EXPECT_TRUE(log.Has("Content cache background cleanup: usage = 50%"));
    std::set<int> walked;
    // Collects the usage of each policy row the sequence applied. The expected set {0, 20, 25, 45}
    // holds only rows below the 50 % usage.
    for (const std::string& message : log.Messages()) {
        int usage = -1;
        if (std::sscanf(message.c_str(), "STARTING TO APPLY POLICY to Raw File Cache< minUsage: %d%%", &usage) == 1)
            walked.insert(usage);
    }
    EXPECT_EQ((std::set<int>{0, 20, 25, 45}), walked);
    EXPECT_TRUE(log.Has("Content cache cleanup sequence finished"));
    EXPECT_EQ((std::vector<Range>{{0, 515 * 1024}}), Pieces(1));
    log.Clear();
    // Called again at once, with no clock advance.
    EXPECT_FALSE(_contentCache->runCleanupStep());
    EXPECT_FALSE(log.Has("Content cache cleanup sequence started")) << "a sequence waits 120 s after the last one";

    // A piece at 1 KiB of a 1 MiB file goes under the first keep-0 step.
    StorePiece(2, 1048576, 1024, 1000);
    // Offset 1024 is past the start of the file. The 400 days that follow are also well past the
    // 120 s wait between sequences.
    _clock.Advance(400 * 86400);
    EXPECT_TRUE(_contentCache->runCleanupStep());
    EXPECT_TRUE(Pieces(2).empty());
    // File 1's piece at offset 0 is still there after the second sequence.
    EXPECT_EQ(1u, Pieces(1).size());
}

TEST_F(ContentStorageTest, CleanupSparesWhatWasReadWithinTheStepsAge)
{
    // The clock is past 2038: times and ages stay 64-bit.
    _clock.Set(4102444800); // 2100-01-01
    OpenCache(1);
    // 600 KiB in a 1 MiB cache puts usage near 59 % (614400 / 1048576). The piece starts at
    // 524288, not at the file's start.
    StorePiece(1, 1048576, 524288, 600 * 1024);
    EXPECT_EQ(4102444800, ContentQuery("select DateAdded from SEGMENTS"));
    EXPECT_EQ(4102444800, ContentQuery("select DateUsed from SEGMENTS"));
    _clock.Advance(100);
    // At 100 s old the piece is younger than the 120 s the message names, so the step removes
    // nothing.
    EXPECT_FALSE(_contentCache->runCleanupStep()) << "nothing is older than 2 minutes";
    EXPECT_EQ(1u, Pieces(1).size());
    // Thirty days later the piece goes, since no read moved its DateUsed.
    _clock.Advance(30 * 86400);
    EXPECT_TRUE(_contentCache->runCleanupStep());
    EXPECT_TRUE(Pieces(1).empty());
}

TEST_F(ContentStorageTest, CleanupRemovesTranscodedFilesOnlyForStepsKeepingHalfOrLess)
{
    OpenCache(1);
    // 800 KiB + 100 KiB = 921600 bytes, about 87 % of the 1 MiB cache, the usage the next comments
    // name.
    StoreTranscoded(7, 800 * 1024);
    StoreTranscoded(8, 100 * 1024);
    // Read recently: steps keeping more than half (3 h: 80 %) find nothing.
    _clock.Advance(4 * 3600);
    EXPECT_FALSE(_contentCache->runCleanupStep());
    EXPECT_EQ(2, ContentQuery("select count(distinct RemoteId) from TFSEGMENTS"));
    // A day later the 87 % usage reaches the 50 % step of row 80 (1 day):
    // the file read least recently goes, one per step call.
    _clock.Advance(86400 + 120);
    // The extra 120 s clears the wait after the previous sequence. Moving file 8's DateUsed 10 s
    // later makes file 7 the one read least recently, so file 7 goes and file 8 remains.
    ContentExecute("update TFSEGMENTS set DateUsed = DateUsed + 10 where RemoteId == 8");
    EXPECT_TRUE(_contentCache->runCleanupStep());
    EXPECT_EQ(8, ContentQuery("select RemoteId from TFSEGMENTS"));
}

TEST_F(ContentStorageTest, CleanupTicksAtMostEveryFifteenSeconds)
{
    OpenCache(1);
    // One piece of file 1 plus one piece each of files 2 to 79 gives 79 pieces, none at offset 0.
    StorePiece(1, 1048576, 1024, 1000);
    for (unsigned int id = 2; id < 80; ++id)
        StorePiece(id, 1048576, 4096, 10000);
    _clock.Advance(400 * 86400);
    // A tick removes at most 64 pieces, leaving 79 − 64 = 15.
    EXPECT_TRUE(_contentCache->runCleanupTick()) << "64 pieces go in one batch";
    EXPECT_EQ(79 - 64, ContentQuery("select count(*) from SEGMENTS"));
    // An immediate second tick does nothing. One 15 s later removes the last 15, fewer than a
    // batch.
    EXPECT_FALSE(_contentCache->runCleanupTick());
    _clock.Advance(15);
    EXPECT_TRUE(_contentCache->runCleanupTick());
    EXPECT_EQ(0, ContentQuery("select count(*) from SEGMENTS"));
}

TEST_F(ContentStorageTest, StartRulesForSwitchedOffCachingAndUnfinishedStreams)
{
    // Size 0 switches caching off. The step still returns false with a piece stored.
    OpenCache(0);
    StorePiece(1, 1000, 0, 100);
    EXPECT_FALSE(_contentCache->runCleanupStep());
    CloseCache();
    OpenCache(0);
    EXPECT_EQ(0, ContentQuery("select count(*) from SEGMENTS")) << "switched off: the file starts empty";

    // Three kinds of content for the next start: a raw piece, a finished transcoded file of 1000
    // bytes, and file 3. File 3's transcoded stream got a 100-byte segment but was never finished.
    StorePiece(1, 1000, 0, 100);
    StoreTranscoded(2, 1000);
    ASSERT_TRUE(_contentCache->writeTranscodedFileCacheSegment(
        100, _buddyId, 3, reinterpret_cast<const unsigned char*>(FileBytes(0, 100).data()), 0));
    CloseCache();
    // Reopened with caching on (256 MiB): raw pieces and finished transcoded files stay, while the
    // unfinished stream is dropped.
    OpenCache(256);
    EXPECT_EQ(1, ContentQuery("select count(*) from SEGMENTS"));
    EXPECT_EQ(1000, ContentQuery("select FileSize from TFSEGMENTS where RemoteId == 2"));
    EXPECT_EQ(0, ContentQuery("select count(*) from TFSEGMENTS where RemoteId == 3"))
        << "a stream an earlier run never finished";
    // Integer division makes both 1000 / 1024 and 100 / 1024 equal 0, so the expected value is 0.
    EXPECT_EQ(1000 / 1024 + 100 / 1024, static_cast<int64_t>(_contentCache->GetCacheKBytes()));
}

TEST_F(ContentStorageTest, SignatureChangeEmptiesTheBuddyAndTheFirstRemovesNothing)
{
    OpenCache();
    // The buddy's first delta recorded his signature.
    const std::string mine = " where PeerId == " + std::to_string(_buddyId);
    // 77 was already stored for the buddy before the test body ran.
    EXPECT_EQ(77, ContentQuery("select DatabaseSignature from PEERS" + mine));
    StorePiece(1, 1000, 0, 100);
    StoreTranscoded(2, 1000);
    // The fifth argument stores this piece for peer 999 rather than the buddy.
    StorePiece(1, 1000, 0, 100, 999);
    // Peer 999's first signature removes none of its pieces.
    ASSERT_TRUE(_contentCache->UpdatePeerDatabaseSignature(999, 5));
    EXPECT_EQ(1, ContentQuery("select count(*) from SEGMENTS where PeerId == 999")) << "a first signature";
    // Repeating the buddy's stored signature removes nothing either.
    ASSERT_TRUE(_contentCache->UpdatePeerDatabaseSignature(_buddyId, 77));
    EXPECT_EQ(1, ContentQuery("select count(*) from SEGMENTS" + mine));
    EXPECT_EQ(1, ContentQuery("select count(*) from TFSEGMENTS" + mine));

    // A different signature removes every raw and transcoded piece of the buddy. It keeps the
    // buddy's PEERS row, which now holds 6.
    ASSERT_TRUE(_contentCache->UpdatePeerDatabaseSignature(_buddyId, 6));
    EXPECT_EQ(0, ContentQuery("select count(*) from SEGMENTS" + mine));
    EXPECT_EQ(0, ContentQuery("select count(*) from TFSEGMENTS" + mine));
    EXPECT_EQ(1, ContentQuery("select count(*) from PEERS" + mine));
    EXPECT_EQ(6, ContentQuery("select DatabaseSignature from PEERS" + mine));
    EXPECT_EQ(1, ContentQuery("select count(*) from SEGMENTS where PeerId == 999")) << "another buddy keeps his";

    // Deleting peer 999 removes its last piece, leaving SEGMENTS empty.
    ASSERT_TRUE(_contentCache->DeleteFromCache(999));
    EXPECT_EQ(0, ContentQuery("select count(*) from SEGMENTS"));
}

TEST_F(ContentStorageTest, DeletingFileIdsRunsBoundedStatements)
{
    std::vector<unsigned int> ids;
    for (unsigned int id = 1000000; id < 1000500; ++id)
        ids.push_back(id);
    // 500 seven-digit ids, split into comma-separated lists.
    const std::vector<std::string> lists = ClientContentCache::RemoteIdLists(ids);
    ASSERT_GT(lists.size(), 1u);
    std::string joined;
    // Each list may pass 916 characters by at most one id and its comma (7 + 1 = 8). Every list
    // but the last must pass 916, so no statement is cut short.
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_LE(lists[i].size(), 916u + 8u) << i;
        if (i + 1 < lists.size()) {
            EXPECT_GT(lists[i].size(), 916u) << i;
        }
        joined += (i ? "," : "") + lists[i];
    }
    // Commas + 1 counts the ids across the joined lists, so all 500 must be present.
    EXPECT_EQ(500u, static_cast<size_t>(std::count(joined.begin(), joined.end(), ',') + 1));

    OpenCache();
    // 1000500 is one past the deleted ids, so it is the only piece that must remain.
    for (unsigned int id : {1000000u, 1000250u, 1000499u, 1000500u})
        StorePiece(id, 1000, 0, 10);
    // Transcoded file 1000300 is in the id list, so it is deleted too.
    StoreTranscoded(1000300, 100);
    ASSERT_TRUE(_contentCache->DeleteFromCache(_buddyId, ids));
    EXPECT_EQ(1000500, ContentQuery("select RemoteId from SEGMENTS"));
    EXPECT_EQ(1, ContentQuery("select count(*) from SEGMENTS"));
    EXPECT_EQ(0, ContentQuery("select count(*) from TFSEGMENTS"));
}

} // namespace
} // namespace engine_test
