// Transfers to loopback players, driven pass by pass: from the cache alone,
// from the cache then the buddy, transcoded streams, answers that do not
// fit, errors and time-outs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "ContentCacheFixture.h"
#include "support/LogCapture.h"

namespace engine_test {
namespace {

using Range = std::pair<int64_t, int64_t>;

// Opens the cache without starting the worker. Each Serve call then runs one pass by hand.
class ContentTransferTest : public ContentCacheTest {
protected:
    void SetUp() override { OpenCache(); }

    // Starts a raw transfer of `file` from `offset` to the player.
    void StartRaw(Player& player, const XFile& file, int64_t offset)
    {
        // Raw transfers start at a byte offset, with seconds 0.
        ASSERT_TRUE(_contentCache->AsyncWriteXFileToSocket(player.TakeSocket(), kHead, kBuddy, _buddyId, file,
                                                           XREQUEST_TYPE_RAW, 0, offset));
    }
    void StartTranscoded(Player& player, const XFile& file, unsigned int seconds,
                         XRequestType type = XREQUEST_TYPE_ITUNES)
    {
        // Transcoded transfers start at a second, with byte offset 0.
        ASSERT_TRUE(_contentCache->AsyncWriteXFileToSocket(player.TakeSocket(), kHead, kBuddy, _buddyId, file, type,
                                                           seconds, 0));
    }
    // Answers the buddy's last request with the file's bytes from its offset to `end`.
    bool AnswerRaw(int64_t fileSize, int64_t end)
    {
        // The answer covers the last recorded request from that request's own offset. Its bytes
        // run from `offsetInBytes` to `end`, and its length is `end − offsetInBytes`.
        const RecordingFileRequester::Request request = _files.Last();
        BytesInputStream stream(FileBytes(request.offsetInBytes, end));
        return _contentCache->ReceiveXResponseRawFile(kBuddy, Answer(request, fileSize, end - request.offsetInBytes),
                                                      stream);
    }
    // One more Serve pass, called under this name before a test reads SEGMENTS.
    void StoreAll() { Serve(); }
};

TEST_F(ContentTransferTest, WholeFileInCacheGoesWithoutTheBuddy)
{
    // Two pieces cover all 300000 bytes.
    StorePiece(5, 300000, 0, 150000);
    StorePiece(5, 300000, 150000, 150000);
    // Advancing 1000 s separates the read time from the time the pieces were stored, with the
    // buddy reported online again. So DateUsed == Now below shows both pieces were read.
    _clock.Advance(1000);
    ReportBuddies();
    tpn_test::LogCapture log;
    Player player;
    StartRaw(player, SongFile(5, 300000), 0);
    // The transfer starts without asking the buddy.
    EXPECT_TRUE(log.Has("ClientContentCache::AsyncWriteXFileToSocket(): skipping network request (ALL IN CACHE) for "
                        "peerId=" + std::to_string(_buddyId) + " remoteId=5"));
    EXPECT_TRUE(_files.Requests().empty());
    Serve();
    EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 300000), player.ReadToEnd()));
    EXPECT_TRUE(player.Closed());
    EXPECT_EQ(0u, _contentCache->ReadRequestCount());
    EXPECT_EQ(2, ContentQuery("select count(*) from SEGMENTS where DateUsed == " + std::to_string(_clock.Now())));
}

TEST_F(ContentTransferTest, CachedStartThenTheBuddyFromTheFirstMissingByte)
{
    StorePiece(5, 1000000, 0, 300000);
    Player player;
    // The start at 100000 lies inside the cached 0–300000. The buddy is asked from 300000, the
    // first byte the cache lacks, raw and without a profile.
    StartRaw(player, SongFile(5, 1000000), 100000);
    ASSERT_EQ(1u, _files.Requests().size());
    const auto request = _files.Last();
    EXPECT_FALSE(request.withProfile);
    EXPECT_EQ(XREQUEST_TYPE_RAW, request.requestType);
    EXPECT_EQ(5u, request.fileId);
    EXPECT_EQ(300000u, request.offsetInBytes);
    // This pass sends the cached 100000–300000 before the answer arrives.
    Serve();
    EXPECT_TRUE(AnswerRaw(1000000, 1000000));
    EXPECT_TRUE(SameBytes(kHead + FileBytes(100000, 1000000), player.ReadToEnd()));
    EXPECT_TRUE(player.Closed());
    // Once the answer is stored, the pieces run from 0 to the file's end.
    StoreAll();
    const std::vector<Range> pieces = Pieces(5);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(0, pieces.front().first);
    EXPECT_EQ(1000000, pieces.back().second);
}

TEST_F(ContentTransferTest, AnswerStartingBeforeTheOffsetIsSkipped)
{
    StorePiece(5, 400000, 0, 100000);
    Player player;
    StartRaw(player, SongFile(5, 400000), 0);
    // The request is made at 100000, where the cached piece ends.
    EXPECT_EQ(100000u, _files.Last().offsetInBytes);
    // Another transfer stored the next piece meanwhile: the cache sends it too.
    StorePiece(5, 400000, 100000, 100000);
    // The piece stored after the request lets this pass send 100000–200000 from the cache. The
    // answer's bytes from 100000 are then ones the player already has, and the player still gets
    // each byte once.
    Serve();
    EXPECT_TRUE(AnswerRaw(400000, 400000));
    EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 400000), player.ReadToEnd()));
}

TEST_F(ContentTransferTest, AnswerStartingAfterTheOffsetIsAskedForAgain)
{
    StorePiece(5, 500000, 0, 100000);
    StorePiece(5, 500000, 100000, 200000);
    Player player;
    StartRaw(player, SongFile(5, 500000), 0);
    // The cache covers 0–300000, so the request is made at 300000.
    EXPECT_EQ(300000u, _files.Last().offsetInBytes);
    // With the middle piece removed, the pass can send only 0–100000.
    ContentExecute("delete from SEGMENTS where Offset == 100000");
    Serve();
    tpn_test::LogCapture log;
    // An answer from 300000 would leave 100000–300000 unsent. It is refused, and a second request
    // goes out from 100000.
    EXPECT_FALSE(AnswerRaw(500000, 500000));
    EXPECT_TRUE(log.Has("ClientContentCache::ReceiveXResponseRawFile(): gap in data (unlikely event) - resending a "
                        "XRequestFile"));
    ASSERT_EQ(2u, _files.Requests().size());
    EXPECT_EQ(100000u, _files.Last().offsetInBytes);
    EXPECT_TRUE(AnswerRaw(500000, 500000));
    EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 500000), player.ReadToEnd()));
}

TEST_F(ContentTransferTest, PiecesLostAfterTheDecisionComeFromTheBuddy)
{
    // Three ways to spoil the second piece after the transfer has decided to read it from the
    // cache: delete the row, cut its blob to 10 bytes, or claim 5 more bytes than the blob holds.
    // Each must lead to one new request and a byte-exact player.
    const struct {
        const char* name;
        const char* damage;
    } cases[] = {
        {"removed", "delete from SEGMENTS where Offset == 100000"},
        {"short blob", "update SEGMENTS set Data = substr(Data, 1, 10) where Offset == 100000"},
        {"size beyond the blob", "update SEGMENTS set Size = Size + 5 where Offset == 100000"},
    };
    // A new remote id per case keeps each case's pieces apart. The damage statement is narrowed to
    // that id.
    unsigned int remoteId = 20;
    for (const auto& lost : cases) {
        SCOPED_TRACE(lost.name);
        ++remoteId;
        StorePiece(remoteId, 200000, 0, 100000);
        StorePiece(remoteId, 200000, 100000, 100000);
        Player player;
        StartRaw(player, SongFile(remoteId, 200000), 0);
        const size_t asked = _files.Requests().size();
        ContentExecute(std::string(lost.damage) + " and RemoteId == " + std::to_string(remoteId));
        Serve();
        ASSERT_EQ(asked + 1, _files.Requests().size()) << "the gap is asked for";
        // The offset asked from depends on how much of the damaged piece was sent. It is printed
        // if the bytes differ.
        const int64_t from = _files.Last().offsetInBytes;
        EXPECT_TRUE(AnswerRaw(200000, 200000));
        const std::string received = player.ReadToEnd();
        EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 200000), received)) << "asked from " << from;
        EXPECT_TRUE(player.Closed());
    }
    EXPECT_EQ(0u, _contentCache->ReadRequestCount());
}

TEST_F(ContentTransferTest, ConfirmedTranscodedFileStartsAtTheBytesOfTheSecond)
{
    // Transcoded file 9 holds 4000000 bytes. With 240000 as the third SongFile argument, second 30
    // maps to 4000000 × 30000 / 240000 = 500000, where the player's bytes start.
    StoreTranscoded(9, 4000000);
    Player player;
    StartTranscoded(player, SongFile(9, 7000000, 240000), 30);
    // A stored transcoded file is served with no request to the buddy.
    EXPECT_TRUE(_files.Requests().empty());
    Serve();
    EXPECT_TRUE(SameBytes(kHead + FileBytes(500000, 4000000), player.ReadToEnd()));
}

TEST_F(ContentTransferTest, TranscodedProfilesFollowTheRequestType)
{
    // Each request type must ask the buddy for its own profile: formats in the listed order, bit
    // rate, VBR, and a threshold of 0.
    const struct {
        XRequestType type;
        std::vector<XFileType> formats;
        unsigned int bitRate;
        bool vbr;
    } cases[] = {
        {XREQUEST_TYPE_ITUNES, {FILETYPE_M4P, FILETYPE_M4V, FILETYPE_M4A, FILETYPE_MP3}, 160, true},
        {XREQUEST_TYPE_WINAMP, {FILETYPE_MP3, FILETYPE_WMA}, 128, false},
        {XREQUEST_TYPE_EDGE64K, {FILETYPE_MP3}, 64, false},
    };
    for (const auto& profile : cases) {
        SCOPED_TRACE(profile.type);
        Player player;
        StartTranscoded(player, SongFile(9, 7000000), 12, profile.type);
        const auto request = _files.Last();
        ASSERT_TRUE(request.withProfile);
        EXPECT_EQ(12u, request.offsetInSeconds);
        EXPECT_EQ(profile.formats, request.profile.fileFormatsSupported);
        EXPECT_EQ(profile.bitRate, request.profile.requestedBitRate);
        EXPECT_EQ(profile.vbr, request.profile.vbrSupported);
        EXPECT_EQ(0u, request.profile.bitRateThreshold);
        // An error answer ends each case, so the player gets only the head.
        XResponseFile error;
        error.error = XRESPONSE_FILE_ERROR_CANNOT_OPEN;
        error.requestId = request.requestId;
        _contentCache->ReceiveXResponseError(error);
        EXPECT_EQ(kHead, player.ReadToEnd());
    }
}

TEST_F(ContentTransferTest, TranscodedStreamsAreCachedOnlyFromSecondZeroBelowTheMaximum)
{
    // Each case gives the start second, the cache size in MiB and whether the stream must end up
    // cached.
    const struct {
        const char* name;
        unsigned int seconds;
        unsigned int maxMBytes;
        bool cached;
    } cases[] = {
        {"from second 0", 0, 256, true},
        {"from second 30", 30, 256, false},
        {"cache full", 0, 1, false},
    };
    for (const auto& rule : cases) {
        SCOPED_TRACE(rule.name);
        // Each case starts with a new content file, so rows from earlier cases do not count.
        CloseCache();
        std::filesystem::remove(ContentFile());
        OpenCache(rule.maxMBytes);
        // 1100000 bytes is over 1 MiB (1048576), so with OpenCache(1) the cache is already full.
        StorePiece(1, 2000000, 0, 1100000);
        Player player;
        StartTranscoded(player, SongFile(9, 7000000), rule.seconds);
        // 100000 bytes read 32768 at a time arrive in 4 reads: 3 × 32768 = 98304, plus 1696. The
        // cached case expects those as 4 TFSEGMENTS rows.
        BytesInputStream stream(FileBytes(0, 100000), 32768);
        EXPECT_TRUE(_contentCache->ReceiveXResponseMusicFile(kBuddy, Answer(_files.Last(), 0, 0), stream));
        EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 100000), player.ReadToEnd()));
        EXPECT_TRUE(player.Closed());
        EXPECT_EQ(rule.cached ? 4 : 0, ContentQuery("select count(*) from TFSEGMENTS where FileSize == 100000"));
        // In no case is a row left with FileSize -1.
        EXPECT_EQ(0, ContentQuery("select count(*) from TFSEGMENTS where FileSize == -1"));
    }
}

// Nothing at first (the read-ahead succeeds empty), then a failure.
class NoDataThenFailure : public InputStreamInterface {
public:
    // The first read returns 0, and every later read returns -1.
    [[nodiscard]] int ReadRaw(unsigned char*, int) override { return _reads++ == 0 ? 0 : -1; }

private:
    int _reads = 0;
};

// Hands out its first piece, then waits for Release before the rest.
class GatedInputStream : public InputStreamInterface {
public:
    // `_opened` is a shared future of `_gate`, so the wait and Release go through the same
    // promise.
    explicit GatedInputStream(std::string bytes) : _bytes(std::move(bytes)), _opened(_gate.get_future().share()) {}
    [[nodiscard]] int ReadRaw(unsigned char* buffer, int size) override
    {
        // Only the first read goes through at once; every later read waits for Release. Release
        // may be called only once, since a second set_value on the promise throws.
        if (_position > 0)
            _opened.wait();
        // Each read gives at most 32768 bytes and no more than remain. At the end it returns 0.
        const size_t count = std::min({static_cast<size_t>(size), size_t(32768), _bytes.size() - _position});
        std::copy(_bytes.data() + _position, _bytes.data() + _position + count, buffer);
        _position += count;
        return static_cast<int>(count);
    }
    void Release() { _gate.set_value(); }

private:
    std::string _bytes;
    size_t _position = 0;
    std::promise<void> _gate;
    std::shared_future<void> _opened;
};

TEST_F(ContentTransferTest, SecondTranscodedFetchLeavesTheFirstCopyAlone)
{
    Player first;
    Player second;
    // Two players of the same transcoded file from second 0, so two requests go to the buddy.
    StartTranscoded(first, SongFile(9, 7000000), 0);
    const auto firstRequest = _files.Last();
    StartTranscoded(second, SongFile(9, 7000000), 0);
    const auto secondRequest = _files.Last();
    GatedInputStream gated(FileBytes(0, 100000));
    // The first answer runs on its own thread and stops after its first piece until Release.
    std::thread firstAnswer([&] {
        EXPECT_TRUE(_contentCache->ReceiveXResponseMusicFile(kBuddy, Answer(firstRequest, 0, 0), gated));
    });
    // Waits until the first answer has written a segment, so its copy exists before the second
    // answer starts.
    while (ContentQuery("select count(*) from TFSEGMENTS") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    tpn_test::LogCapture log;
    BytesInputStream stream(FileBytes(0, 100000), 32768);
    // The second answer cannot write its own copy and stops caching. It still streams all its
    // bytes to its player.
    EXPECT_TRUE(_contentCache->ReceiveXResponseMusicFile(kBuddy, Answer(secondRequest, 0, 0), stream));
    EXPECT_TRUE(log.Has("ClientContentCache::ReceiveXResponseMusicFile(): fail to writeTranscodedFileCacheSegment(), "
                        "aborting caching"));
    EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 100000), second.ReadToEnd()));
    gated.Release();
    firstAnswer.join();
    EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 100000), first.ReadToEnd()));
    // Only the first copy is kept: 100000 bytes in 4 rows.
    EXPECT_EQ(100000, _contentCache->GetTranscodedFileSize(_buddyId, 9));
    EXPECT_EQ(4, ContentQuery("select count(*) from TFSEGMENTS"));
    EXPECT_EQ(100000, ContentQuery("select sum(Size) from TFSEGMENTS"));
}

TEST_F(ContentTransferTest, TranscodedStreamEndingEarly)
{
    // The player went away: nothing of the stream stays.
    {
        Player player;
        StartTranscoded(player, SongFile(9, 7000000), 0);
        player.Close();
        BytesInputStream stream(FileBytes(0, 3000000), 32768);
        (void)_contentCache->ReceiveXResponseMusicFile(kBuddy, Answer(_files.Last(), 0, 0), stream);
        EXPECT_EQ(0, ContentQuery("select count(*) from TFSEGMENTS"));
        EXPECT_EQ(0u, _contentCache->ReadRequestCount());
    }
    // The buddy's stream fails before any data: the player gets one zero byte.
    {
        Player player;
        StartTranscoded(player, SongFile(10, 7000000), 0);
        // The first read returns no bytes, and the second read fails.
        NoDataThenFailure stream;
        EXPECT_FALSE(_contentCache->ReceiveXResponseMusicFile(kBuddy, Answer(_files.Last(), 0, 0), stream));
        EXPECT_TRUE(SameBytes(kHead + std::string(1, '\0'), player.ReadToEnd()));
        EXPECT_TRUE(player.Closed());
    }
    // Fails after some data: what arrived was sent, nothing is cached.
    {
        Player player;
        StartTranscoded(player, SongFile(11, 7000000), 0);
        // The player gets the first 50000 bytes, and the answer returns false.
        BytesInputStream stream(FileBytes(0, 100000), 32768, 50000);
        EXPECT_FALSE(_contentCache->ReceiveXResponseMusicFile(kBuddy, Answer(_files.Last(), 0, 0), stream));
        EXPECT_TRUE(SameBytes(kHead + FileBytes(0, 50000), player.ReadToEnd()));
        EXPECT_EQ(0, ContentQuery("select count(*) from TFSEGMENTS"));
    }
}

TEST_F(ContentTransferTest, WaitingRequestsTimeOut)
{
    // Time-outs come at 120 s while the buddy is reported online and at 96 s once it is offline.
    // 119 s and 29 s stay below them.
    const struct {
        const char* name;
        bool buddyReported;
        int64_t waited;
        bool timedOut;
    } cases[] = {
        {"buddy online, 119 s", true, 119, false},
        {"buddy online, 120 s", true, 120, true},
        {"buddy offline, 29 s", false, 29, false},
        {"buddy offline, 96 s", false, 96, true},
    };
    for (const auto& wait : cases) {
        SCOPED_TRACE(wait.name);
        // Reported at the start of each case, so each case begins with the buddy online.
        ReportBuddies();
        Player player;
        StartRaw(player, SongFile(5, 1000), 0);
        _clock.Advance(wait.waited);
        // Reporting again after the wait keeps the buddy online for the online cases. The offline
        // cases let the last report age.
        if (wait.buddyReported)
            ReportBuddies();
        tpn_test::LogCapture log;
        Serve();
        EXPECT_EQ(wait.timedOut ? 1u : 0u,
                  log.CountContaining("ClientContentCache::processCacheReadRequest(): timing out cacheReadRequest"));
        EXPECT_EQ(wait.timedOut ? 0u : 1u, _contentCache->ReadRequestCount());
        // A request that did not time out is ended by an error answer, so it does not carry into
        // the next case.
        if (!wait.timedOut) {
            XResponseFile error;
            error.error = XRESPONSE_FILE_ERROR_UNKNOWN;
            error.requestId = _files.Last().requestId;
            _contentCache->ReceiveXResponseError(error);
        }
        EXPECT_EQ(kHead, player.ReadToEnd());
        EXPECT_TRUE(player.Closed());
    }
}

TEST_F(ContentTransferTest, AnswersThatDoNotFitEndTheRequestAndStoreNothing)
{
    // A second buddy, so that an answer can come from the wrong peer.
    _otherBuddyId = AddBuddy(*_cache, kOtherBuddy, 78, 2);
    const struct {
        const char* name;
        bool otherBuddy;
        unsigned int fileId;
        unsigned int offset;
    } cases[] = {
        {"another buddy", true, 5, 0},
        {"another file", false, 6, 0},
        {"another offset", false, 5, 1000},
    };
    for (const auto& wrong : cases) {
        SCOPED_TRACE(wrong.name);
        Player player;
        StartRaw(player, SongFile(5, 100000), 0);
        // The answer starts as a correct one for the last request. Each case then changes the
        // buddy, the file id or the offset.
        XResponseFile response = Answer(_files.Last(), 100000, 100000);
        response.fileId = wrong.fileId;
        response.offsetInBytes = wrong.offset;
        BytesInputStream stream(FileBytes(wrong.offset, 100000));
        EXPECT_FALSE(_contentCache->ReceiveXResponseRawFile(wrong.otherBuddy ? kOtherBuddy : kBuddy, response, stream));
        EXPECT_EQ(kHead, player.ReadToEnd());
        EXPECT_TRUE(player.Closed());
        // A Serve pass runs before the query, so anything still queued would be stored.
        StoreAll();
        EXPECT_EQ(0, ContentQuery("select count(*) from SEGMENTS"));
    }
    EXPECT_EQ(0u, _contentCache->ReadRequestCount());
}

TEST_F(ContentTransferTest, ErrorAnswerClosesThePlayerAtOnce)
{
    Player player;
    StartRaw(player, SongFile(5, 100000), 0);
    XResponseFile error;
    error.error = XRESPONSE_FILE_ERROR_UNKNOWN;
    error.requestId = _files.Last().requestId;
    _contentCache->ReceiveXResponseError(error);
    EXPECT_EQ(kHead, player.ReadToEnd(1000));
    EXPECT_TRUE(player.Closed());
    EXPECT_EQ(0u, _contentCache->ReadRequestCount());
    tpn_test::LogCapture log;
    // The same request id a second time is not found.
    _contentCache->ReceiveXResponseError(error);
    EXPECT_TRUE(log.Has("ClientContentCache: cannot find request id (unlikely event)"));
}

TEST_F(ContentTransferTest, FilesPastTwoGibibytesKeepTheirOffsets)
{
    const int64_t fileSize = 3221225472; // 3 GiB
    // 2147483648 + 1000 = 2147484648 is above the signed 32-bit range. The unsigned offset sent to
    // the buddy still holds it.
    const int64_t start = 2147483648 + 1000;
    Player player;
    StartRaw(player, SongFile(5, fileSize), start);
    EXPECT_EQ(static_cast<unsigned int>(start), _files.Last().offsetInBytes);
    const auto request = _files.Last();
    BytesInputStream stream(FileBytes(start, start + 300000));
    EXPECT_TRUE(_contentCache->ReceiveXResponseRawFile(kBuddy, Answer(request, fileSize, 300000), stream));
    // Read by length, not to the end: the transfer stays open because the rest of the 3 GiB file
    // is missing.
    EXPECT_EQ(kHead + FileBytes(start, start + 300000), player.Read(std::strlen(kHead) + 300000));
    StoreAll();
    // Min Offset and max Offset + Size show the piece stored whole at its 64-bit place.
    EXPECT_EQ(start, ContentQuery("select min(Offset) from SEGMENTS"));
    EXPECT_EQ(start + 300000, ContentQuery("select max(Offset + Size) from SEGMENTS"));
    EXPECT_EQ(fileSize, ContentQuery("select min(FileSize) from SEGMENTS"));
    EXPECT_EQ(1u, _contentCache->ReadRequestCount()) << "the file is not complete";
}

TEST_F(ContentTransferTest, NoTransferStartsForAnOfflineBuddyOrAFailedRequest)
{
    Player offline;
    // 200 s without ReportBuddies makes the buddy offline, so no request goes out.
    _clock.Advance(200);
    int socket = offline.TakeSocket();
    EXPECT_FALSE(_contentCache->AsyncWriteXFileToSocket(socket, kHead, kBuddy, _buddyId, SongFile(5, 1000),
                                                        XREQUEST_TYPE_RAW, 0, 0));
    EXPECT_TRUE(_files.Requests().empty());
    ReportBuddies();
    // The buddy is now online but the request fails, so the start fails again.
    _files.fail = true;
    tpn_test::LogCapture log;
    EXPECT_FALSE(_contentCache->AsyncWriteXFileToSocket(socket, kHead, kBuddy, _buddyId, SongFile(5, 1000),
                                                        XREQUEST_TYPE_RAW, 0, 0));
    EXPECT_TRUE(log.Has("ClientContentCache::AsyncWriteXFileToSocket(raw): failed to RequestFile()"));
    // The socket stayed with the caller: it is still open and unused.
    EXPECT_EQ(0, send(socket, "x", 1, MSG_NOSIGNAL) < 0 ? errno : 0);
    // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE. The expected errno 0, and the "x"
    // the player reads after close, show the failed starts left the socket open and unwritten.
    close(socket);
    EXPECT_EQ("x", offline.ReadToEnd(1000));
}

} // namespace
} // namespace engine_test
