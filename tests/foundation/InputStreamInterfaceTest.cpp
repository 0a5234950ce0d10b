/*
 * Tests how InputStreamInterface puts a read-ahead buffer over a subclass's ReadRaw.
 * ScriptedStream gives bytes with a scripted pattern of short and failing raw reads and logs the
 * size of each raw request. Each test compares the returned counts, the bytes and that request log
 * with what Read, Prefetch, GetPrefetchedCount and Skip are expected to do. expectRead checks both
 * the count and that the bytes continue the source at a given offset.
 */
#include "foundation/InputStreamInterface.h"

#include <algorithm>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A source of `length` bytes (byte i is i mod 251) whose raw reads follow a
// script: a number caps what one read delivers, kFail makes it fail. Once
// the script is used up every read delivers what is asked, to the end.
class ScriptedStream : public InputStreamInterface {
public:
    // Script entry that makes the next raw read return -1 without delivering bytes or moving the
    // position.
    static constexpr int kFail = -1;

    explicit ScriptedStream(int length, std::deque<int> script = {})
        : _length(length)
        , _script(std::move(script))
    {
    }

    int ReadRaw(unsigned char* buffer, int size) override
    {
        // Logged before the script is consulted, so failed raw reads also show in _requests, as in
        // {4, 6} where the 6-byte read fails.
        _requests.push_back(size);
        int cap = size;
        if (!_script.empty()) {
            cap = _script.front();
            _script.pop_front();
            if (cap == kFail)
                return -1;
        }
        // Delivers the smallest of request, scripted cap and remaining length, so a cap above the
        // request does no harm. Example: length 5 and request 8 give 5. At the end count is 0,
        // which Read and Skip treat as end of stream.
        int count = std::min({size, cap, _length - _position});
        for (int i = 0; i < count; ++i)
            buffer[i] = ExpectedByte(_position + i);
        _position += count;
        return count;
    }

    // 251 does not divide 256 or 65536, so a read that starts off by such an amount returns
    // different bytes.
    static unsigned char ExpectedByte(int position) { return static_cast<unsigned char>(position % 251); }

    std::vector<int> _requests;

private:
    int _length;
    int _position = 0;
    std::deque<int> _script;
};

// Reads `size` bytes and checks they continue the source at `position`.
void expectRead(ScriptedStream& stream, int size, int expectedCount, int position)
{
    // The spare byte keeps the buffer non-empty, so data() is real storage even for a zero-size
    // read.
    std::vector<unsigned char> buffer(static_cast<size_t>(size) + 1, 0xee);
    // An ASSERT inside a void helper only leaves the helper; gtest still records the failure for
    // the calling test.
    ASSERT_EQ(stream.Read(buffer.data(), size), expectedCount);
    for (int i = 0; i < expectedCount; ++i)
        ASSERT_EQ(buffer[static_cast<size_t>(i)], ScriptedStream::ExpectedByte(position + i)) << "byte " << i;
}

} // namespace

TEST(InputStreamInterface, ShortPrefetchIsToppedUpByOneRawRead)
{
    ScriptedStream stream(100, {5});
    ASSERT_TRUE(stream.Prefetch(8));
    EXPECT_EQ(stream.GetPrefetchedCount(), 5);
    // Five bytes come from the buffer, and one raw read of the missing 3 completes the request,
    // giving the log {8, 3}.
    expectRead(stream, 8, 8, 0);
    EXPECT_EQ(stream._requests, (std::vector<int>{8, 3}));
    EXPECT_EQ(stream.GetPrefetchedCount(), 0);
}

TEST(InputStreamInterface, PrefetchKeepsUnreadBytesAndAsksOnlyForTheRest)
{
    ScriptedStream stream(100);
    ASSERT_TRUE(stream.Prefetch(8));
    expectRead(stream, 3, 3, 0);
    expectRead(stream, 3, 3, 3);
    ASSERT_TRUE(stream.Prefetch(6)); // 2 left, 4 asked
    ASSERT_TRUE(stream.Prefetch(4)); // enough already: no raw read
    EXPECT_EQ(stream.GetPrefetchedCount(), 6);
    expectRead(stream, 6, 6, 6);
    // A zero-size Read returns 0 and makes no raw request, as the final log {8, 4} shows.
    expectRead(stream, 0, 0, 12);
    EXPECT_EQ(stream._requests, (std::vector<int>{8, 4}));
}

TEST(InputStreamInterface, EndOfStreamDeliversWhatWasPrefetched)
{
    ScriptedStream stream(5);
    ASSERT_TRUE(stream.Prefetch(8));
    EXPECT_EQ(stream.GetPrefetchedCount(), 5);
    // Read returns the 5 buffered bytes rather than failing on the short source, and the next call
    // returns 0 for end of stream.
    expectRead(stream, 10, 5, 0);
    expectRead(stream, 10, 0, 5);
    // At the end, Prefetch still reports success with nothing buffered.
    EXPECT_TRUE(stream.Prefetch(4));
    EXPECT_EQ(stream.GetPrefetchedCount(), 0);
}

TEST(InputStreamInterface, FailedPrefetchFailsTheStreamForGood)
{
    ScriptedStream stream(100, {ScriptedStream::kFail});
    EXPECT_FALSE(stream.Prefetch(8));
    // -1 from GetPrefetchedCount marks the failed state, and Read, Prefetch and Skip all answer -1
    // from then on.
    EXPECT_EQ(stream.GetPrefetchedCount(), -1);
    unsigned char buffer[8];
    EXPECT_EQ(stream.Read(buffer, 8), -1);
    EXPECT_EQ(stream.Read(buffer, 8), -1);
    EXPECT_FALSE(stream.Prefetch(8));
    EXPECT_EQ(stream.Skip(10), -1);
    // The source is not asked again.
    EXPECT_EQ(stream._requests.size(), 1u);
}

TEST(InputStreamInterface, FailedRawReadInReadLeavesTheStreamUsable)
{
    ScriptedStream stream(100, {ScriptedStream::kFail});
    unsigned char buffer[8];
    EXPECT_EQ(stream.Read(buffer, 8), -1);
    // Unlike a failed Prefetch, a raw failure inside Read is reported once. The next Read starts
    // again from position 0 with nothing buffered.
    EXPECT_EQ(stream.GetPrefetchedCount(), 0);
    expectRead(stream, 8, 8, 0);
}

TEST(InputStreamInterface, PrefetchedBytesSurviveAFailedTopUp)
{
    // The bytes taken from the read-ahead buffer reach the caller; the
    // failure is reported by the next call, and the stream goes on after it.
    ScriptedStream stream(100, {4, ScriptedStream::kFail});
    ASSERT_TRUE(stream.Prefetch(4));
    // The 4 buffered bytes are returned even though the top-up raw read of 6 fails.
    expectRead(stream, 10, 4, 0);
    unsigned char buffer[10];
    // The held failure is reported here with no new raw request, so the log stays {4, 6}.
    EXPECT_EQ(stream.Read(buffer, 10), -1);
    EXPECT_EQ(stream._requests, (std::vector<int>{4, 6}));
    expectRead(stream, 10, 10, 4);
}

TEST(InputStreamInterface, BadReadArgumentsAreRefused)
{
    ScriptedStream stream(100);
    unsigned char buffer[4];
    EXPECT_EQ(stream.Read(buffer, -1), -1);
    EXPECT_EQ(stream.Read(nullptr, 4), -1);
    EXPECT_EQ(stream.Read(nullptr, 0), 0);
    EXPECT_TRUE(stream._requests.empty());
}

TEST(InputStreamInterface, SkipReadsInPiecesOfAtMost65536)
{
    struct Case {
        int length;
        std::deque<int> script;
        bool prefetch100;
        int skip;
        int expected;
        std::vector<int> requests;
    };
    // Worked sums: 3 × 65536 + 3392 = 200000. With 100 prefetched, the first piece asks only 65436
    // to fill 65536. A 1000-byte source stops when a raw read returns 0. A short scripted read
    // does not end the skip: 1000 + 65536 + 3464 = 70000. A failed second piece makes the whole
    // skip -1. Skipping 0 asks nothing.
    const std::vector<Case> cases = {
        {300000, {}, false, 200000, 200000, {65536, 65536, 65536, 3392}},
        {300000, {}, true, 200000, 200000, {100, 65436, 65536, 65536, 3392}},
        {1000, {}, false, 200000, 1000, {65536, 65536}},
        {300000, {1000}, false, 70000, 70000, {65536, 65536, 3464}},
        {300000, {65536, ScriptedStream::kFail}, false, 200000, -1, {65536, 65536}},
        {300000, {}, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " of " << c.length);
        ScriptedStream stream(c.length, c.script);
        if (c.prefetch100) {
            ASSERT_TRUE(stream.Prefetch(100));
        }
        EXPECT_EQ(stream.Skip(c.skip), c.expected);
        EXPECT_EQ(stream._requests, c.requests);
        if (c.expected == c.skip && c.length > c.skip)
            expectRead(stream, 4, 4, c.skip);
    }
}

TEST(InputStreamInterface, GrowingPrefetchKeepsEarlierBytesInOrder)
{
    ScriptedStream stream(100, {3});
    ASSERT_TRUE(stream.Prefetch(3));
    ASSERT_TRUE(stream.Prefetch(10));
    EXPECT_EQ(stream.GetPrefetchedCount(), 10);
    expectRead(stream, 10, 10, 0);
    EXPECT_EQ(stream._requests, (std::vector<int>{3, 7}));
}
