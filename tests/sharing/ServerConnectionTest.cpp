/*
 * Tests the serving side of a buddy connection: ServerConnectionProcessor answering raw file,
 * transcoded file and library requests over an Spp connection, the parser that turns hex text into
 * a session key, and the ACCEPT command and abort callback of ServerProcessor. The ServingTest
 * fixture supplies the two connected ends, _buddy and _serving, and the key _key. StartServing
 * scans the music folder into a database and then moves _serving into the processor, so the tests
 * talk only from the _buddy end. A raw answer is an XResponseFile followed by a size and offset
 * and then key-masked bytes, while a transcoded answer has length 0 and its data runs until the
 * stream closes. TearDown stops the processor only when a test started one.
 */
#include "ServingFixture.h"

#include "sharing/ServerConnectionProcessor.h"
#include "sharing/ServerProcessor.h"
#include "sharing/SessionKeyText.h"
#include "support/LogCapture.h"
#include "transport/SppInputStream.h"
#include "transport/SppUtils.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using tpn_test::LogCapture;

namespace sharing_test {
namespace {

// The ACCEPT command the processor would send now.
std::unique_ptr<XmlCommand> advertised(ServerProcessor& processor)
{
    std::string text;
    processor.BuildRendezVousCommand(text, 1, 2, 60);
    // Returns null when the built text does not parse; otherwise the caller owns the parsed
    // command.
    XmlCommand* command = nullptr;
    if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<uint32_t>(text.size()), &command))
        return nullptr;
    return std::unique_ptr<XmlCommand>(command);
}

// A transcoder that hands out the pieces it was given, for what the serving
// side does with pieces of any size.
class PiecesTranscoder : public MusicTranscoder {
public:
    // The pieces are held by value, so the pointers GetNextMp3Buffer hands out stay valid for as
    // long as the transcoder lives.
    explicit PiecesTranscoder(std::vector<std::string> pieces)
        : MusicTranscoder(64, TpnFilePath(), FILETYPE_MP3, 0, 0, 2, 44100, false), _pieces(std::move(pieces))
    {
    }
    bool Open() override { return true; }
    const unsigned char* GetNextMp3Buffer(int& size) override
    {
        // After the last piece, or at once when there are no pieces, reports size 0 with a null
        // buffer.
        if (_next == _pieces.size()) {
            size = 0;
            return nullptr;
        }
        const std::string& piece = _pieces[_next++];
        size = static_cast<int>(piece.size());
        return reinterpret_cast<const unsigned char*>(piece.data());
    }

private:
    std::vector<std::string> _pieces;
    size_t _next = 0;
};

class ServerConnectionTest : public ServingTest {
protected:
    // A file of `size` patterned bytes in the music folder; its bytes.
    std::string WriteSong(const std::string& name, int size)
    {
        std::string bytes(static_cast<size_t>(size), '\0');
        // Byte i is (i * 13) mod 251; for example, byte 20 is 260 mod 251 = 9, so bytes read from
        // a wrong offset show up as mismatches.
        for (int i = 0; i < size; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>((i * 13) % 251);
        // The temporary stream is flushed and closed at the end of the statement, so the whole
        // file is on disk before any scan.
        std::ofstream(_music + "/" + name, std::ios::binary) << bytes;
        return bytes;
    }
    unsigned int FileId(const std::string& name)
    {
        // The id that requests name the file by, looked up in the scanned database by its file
        // name.
        return static_cast<unsigned int>(Query("select Id from XFILES where FileHandle = '" + name + "'"));
    }
    // Scans the music folder and starts serving the connection.
    void StartServing()
    {
        // The database is scanned before the processor starts, so every file already has an id
        // when the first request arrives.
        _database = Open();
        ASSERT_TRUE(ScanRoot(*_database, _music, true));
        Connect();
        // The serving end is moved into the processor; from here the test uses only _buddy.
        _processor = std::make_unique<ServerConnectionProcessor>(std::move(_serving), _key.data(), *_database);
        ASSERT_TRUE(_processor->Startup());
    }
    // The data of a transcoded answer, read to the stream's end: the serving
    // side ends the data by closing the stream.
    std::string ReadStreamToEnd(int streamId)
    {
        SppInputStream input(_buddy.get(), streamId, _key.data(), 10000);
        std::string data;
        unsigned char chunk[4096];
        int read = 0;
        // Collects the data until ReadRaw returns zero or less.
        while ((read = input.ReadRaw(chunk, sizeof chunk)) > 0)
            data.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(read));
        EXPECT_EQ(input.GetLastResult(), 50);
        return data;
    }
    void TearDown() override
    {
        // Tests that never call StartServing leave _processor null, and there is nothing to stop.
        if (_processor) {
            _processor->Shutdown();
            _processor->WaitForShutdown();
        }
    }

    std::unique_ptr<LocalFileDatabase> _database;
    std::unique_ptr<ServerConnectionProcessor> _processor;
};

TEST(SessionKeyTextTest, OnlySixtyFourHexDigitsMakeAKey)
{
    // The digits mix lower and upper case, so both cases must decode.
    const std::string digits = "00112233445566778899aabbccddeeffAABBCCDDEEFF00112233445566778899";
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {digits, 32},
        {digits + "ff", 32},          // pairs after the 32nd are ignored
        {digits.substr(0, 62), 31},   // decodes, but is no key
        {digits.substr(0, 63), -1},   // odd length
        {"0g" + digits.substr(2), -1}, // not a hex digit
        {"", 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh zeroed key.
        unsigned char key[32] = {};
        EXPECT_EQ(hexToSessionKey(c.text.c_str(), key), c.result) << c.text;
    }
    unsigned char key[32] = {};
    ASSERT_EQ(hexToSessionKey(digits.c_str(), key), 32);
    EXPECT_EQ(key[0], 0x00);
    // Pair 10 is "aa" and pair 16 is "AA", and both decode to 0xaa.
    EXPECT_EQ(key[10], 0xaa);
    EXPECT_EQ(key[16], 0xaa);
    EXPECT_EQ(key[31], 0x99);
    // A null text and a null key are each rejected with -1.
    EXPECT_EQ(hexToSessionKey(nullptr, key), -1);
    EXPECT_EQ(hexToSessionKey(digits.c_str(), nullptr), -1);
}

TEST_F(ServerConnectionTest, RawAnswersAndErrorsFollowOneAnotherOnOneStream)
{
    const std::string song = WriteSong("song.mp3", 1000);
    StartServing();
    const unsigned int id = FileId("song.mp3");
    int streamId = -1;
    // One stream carries every request and answer in this test.
    ASSERT_EQ(_buddy->OpenStream(&streamId), 0);

    struct Case {
        unsigned int fileId;
        unsigned int offset;
        XResponseFileError error;
        unsigned int length;
    } cases[] = {
        {id, 0, XRESPONSE_FILE_ERROR_OK, 1000},
        {id, 600, XRESPONSE_FILE_ERROR_OK, 400},
        {id, 1000, XRESPONSE_FILE_ERROR_OK, 0},
        {id, 1001, XRESPONSE_FILE_ERROR_INVALID_OFFSET, 0},
        {id + 100, 0, XRESPONSE_FILE_ERROR_INVALID_FILE_ID, 0},
        {id, 999, XRESPONSE_FILE_ERROR_OK, 1},
    };
    // Request ids rise from 1, and each answer has to echo the id of its own request.
    unsigned int requestId = 1;
    // For the 1000-byte song, offset 600 leaves 1000 - 600 = 400 bytes, offset 1000 is still valid
    // with 0 bytes, and only offset 1001 is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " file " << c.fileId);
        SendRequest(streamId, XRequestFile(requestId, c.fileId, XREQUEST_TYPE_RAW, c.offset), _key);
        std::unique_ptr<XResponseFile> answer = ReadAnswer<XResponseFile>(streamId, _key);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->requestId, requestId++);
        EXPECT_EQ(answer->error, c.error);
        EXPECT_FALSE(answer->transcoded);
        // An error answer has no size, offset or data behind it, so the next request follows it
        // straight away.
        if (c.error != XRESPONSE_FILE_ERROR_OK)
            continue;
        EXPECT_EQ(answer->fileSize, 1000u);
        EXPECT_EQ(answer->offsetInBytes, c.offset);
        EXPECT_EQ(answer->length, c.length);
        EXPECT_TRUE(answer->isEof);
        uint32_t size = 0;
        uint32_t offset = 0;
        // The size and offset arrive after the XResponseFile and before the data bytes.
        ASSERT_EQ(SppUtils::ReadSizeAndOffset(_buddy.get(), streamId, &size, &offset, 10000), 0);
        EXPECT_EQ(size, c.length);
        EXPECT_EQ(offset, c.offset);
        std::string data(size, '\0');
        ASSERT_EQ(SppUtils::ReadExactly(_buddy.get(), streamId, data.data(), static_cast<int>(size), 10000), 0);
        // Byte P travels XORed with key byte P mod 32.
        for (uint32_t k = 0; k < size; ++k) {
            // For example, with offset 600 the first byte uses key byte 600 mod 32 = 24, so the
            // mask follows the position in the file, not the position in the answer.
            const uint32_t position = c.offset + k;
            ASSERT_EQ(static_cast<unsigned char>(data[k]),
                      static_cast<unsigned char>(song[position]) ^ _key[position % 32])
                << position;
        }
    }

    // The library's delta on the same stream.
    SendRequest(streamId, XRequestDatabase(0), _key);
    // A library request on the same stream after the error answers shows the stream is still in
    // use.
    std::unique_ptr<XFileSetDelta> delta = ReadAnswer<XFileSetDelta>(streamId, _key);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->toRevision, _database->GetCurrentRevision());
    EXPECT_TRUE(_buddy->IsStreamOpen(streamId));
    EXPECT_EQ(_sink.Counter(ClientEventSink::kServedFileRequests), 0);
}

TEST_F(ServerConnectionTest, RequestUnderAnotherKeyClosesTheConnection)
{
    WriteSong("song.mp3", 100);
    StartServing();
    LogCapture capture;
    int streamId = -1;
    ASSERT_EQ(_buddy->OpenStream(&streamId), 0);
    // testKey(9) is a different key from _key, so the processor reads the request as an unexpected
    // message.
    SendRequest(streamId, XRequestFile(1, FileId("song.mp3"), XREQUEST_TYPE_RAW, 0), testKey(9));
    EXPECT_TRUE(eventually([&] { return capture.CountContaining("Unexpected message . CHECK NETWORK KEY!!!") == 1; }));
    // The connection is given up at once rather than left with no thread
    // to serve it.
    EXPECT_TRUE(eventually([&] { return _processor->Connection()->IsClosed(); }));
    // Exactly one renewal line is expected for the single bad request.
    EXPECT_EQ(capture.CountContaining("returning for connection renewal"), 1u);
}

TEST_F(ServerConnectionTest, TranscodedAnswersComeBehindASegmentOfUnknownSize)
{
    // A real MP3 fixture beside patterned bytes that are no MP3 at all, so the noise file gets no
    // stream encoder.
    std::filesystem::copy_file(std::string(TPN_TAG_FIXTURES) + "/cbr128.mp3", _music + "/real.mp3");
    WriteSong("noise.mp3", 5000);
    StartServing();
    ClientSupportProfile profile;
    profile.requestedBitRate = 64;
    profile.vbrSupported = false;

    struct Case {
        const char* file;
        bool withProfile;
        bool dataFollows;
    } cases[] = {
        {"real.mp3", false, true},
        {"real.mp3", true, true},
        {"noise.mp3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << (c.withProfile ? " with profile" : " typed"));
        LogCapture capture;
        int streamId = -1;
        // Each case opens its own stream and closes it at the end, on the same connection.
        ASSERT_EQ(_buddy->OpenStream(&streamId), 0);
        const unsigned int id = FileId(c.file);
        if (c.withProfile)
            SendRequest(streamId, XRequestFileWithProfile(profile, 5, id, 0, 0), _key);
        else
            SendRequest(streamId, XRequestFile(5, id, XREQUEST_TYPE_WINAMP, 0), _key);
        std::unique_ptr<XResponseFile> answer = ReadAnswer<XResponseFile>(streamId, _key);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, XRESPONSE_FILE_ERROR_OK);
        EXPECT_TRUE(answer->transcoded);
        // The size of a transcoded answer is not known in advance, so the answer gives length 0
        // and no end of file, and the data ends only when the stream closes.
        EXPECT_EQ(answer->length, 0u);
        EXPECT_FALSE(answer->isEof);

        const std::string data = ReadStreamToEnd(streamId);
        if (c.dataFollows) {
            ASSERT_GT(data.size(), 1000u);
            // The MP3 frame sync sets all eleven top bits, so the data arrives without the key
            // mask that raw answers carry.
            EXPECT_EQ(static_cast<unsigned char>(data[0]), 0xFF); // an MP3 frame, unmasked
            EXPECT_EQ(static_cast<unsigned char>(data[1]) & 0xE0, 0xE0);
        } else {
            EXPECT_TRUE(data.empty());
            // A file the encoder cannot open yields an answer with no data at all and one logged
            // failure.
            EXPECT_TRUE(eventually([&] { return capture.CountContaining("Could not initialize Stream Encoder") == 1; }));
        }
        (void)_buddy->CloseStream(streamId, true);
    }
    // None of the cases, not even the failed encoder, closes the connection itself.
    EXPECT_FALSE(_buddy->IsClosed());
    EXPECT_TRUE(eventually([&] { return _sink.Counter(ClientEventSink::kServedFileRequests) == 0; }));
}

// Calls processXRequestFileWithProfile directly with a transcoder factory that the test supplies;
// no ServerConnectionProcessor is started, so TearDown has nothing to stop.
TEST_F(ServerConnectionTest, ProfileAnswerSplitsLargeTranscoderPiecesAndDeliversThemWhole)
{
    WriteSong("song.mp3", 1000);
    _database = Open();
    ASSERT_TRUE(ScanRoot(*_database, _music, true));
    Connect();
    std::string large(40000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7 + i / 256) % 256);
    ClientSupportProfile profile;
    profile.requestedBitRate = 64;
    profile.vbrSupported = false;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool transcoderMade;
        int result;
    } cases[] = {
        {"one piece larger than an Spp send", {large}, true, 0},
        {"small pieces around a large one", {"ab", large, std::string(32766, 'c'), "d"}, true, 0},
        {"no transcoder", {}, false, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int buddyStream = -1;
        ASSERT_EQ(_buddy->OpenStream(&buddyStream), 0);
        const XRequestFileWithProfile request(profile, 5, FileId("song.mp3"), 0, 0);
        SendRequest(buddyStream, request, _key);
        int servingStream = -1;
        // The test acts as the serving side's reader itself: it takes the new stream on _serving
        // and reads the sized request off it before the request is served.
        ASSERT_EQ(_serving->WaitForNewStream(&servingStream, 10000), 0);
        int length = 0;
        ASSERT_TRUE(readSizedBuffer(*_serving, servingStream, length));
        // Ignores every argument and returns null for the case with no transcoder.
        const auto transcoders = [&c](int, const TpnFilePath&, XFileType, int, int, int, int,
                                      bool) -> std::unique_ptr<MusicTranscoder> {
            if (!c.transcoderMade)
                return nullptr;
            return std::make_unique<PiecesTranscoder>(c.pieces);
        };
        // Serves on its own thread while this thread reads the answer and the data from _buddy.
        std::future<int> served = std::async(std::launch::async, [&] {
            return ServerConnectionProcessor::processXRequestFileWithProfile(_key.data(), *_database, request,
                                                                             _serving.get(), servingStream,
                                                                             transcoders);
        });
        std::unique_ptr<XResponseFile> answer = ReadAnswer<XResponseFile>(buddyStream, _key);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, XRESPONSE_FILE_ERROR_OK);
        EXPECT_TRUE(answer->transcoded);
        const std::string data = ReadStreamToEnd(buddyStream);
        // The result is taken only after the buddy end has read the stream to its close.
        EXPECT_EQ(served.get(), c.result);
        std::string expected;
        for (const std::string& piece : c.pieces)
            expected += piece;
        EXPECT_EQ(data.size(), expected.size());
        // Comparing with == keeps a failure from printing both strings of 40000 bytes and more.
        EXPECT_TRUE(data == expected);
        (void)_buddy->CloseStream(buddyStream, true);
    }
    EXPECT_FALSE(_buddy->IsClosed());
}

TEST_F(ServerConnectionTest, AcceptAdvertisesTheLibraryAndALibraryChangeEndsTheWait)
{
    ServerProcessor processor(Peer("Anna", "Home"));
    // The guard stops the processor when the scope ends, even when an ASSERT returns early, and is
    // destroyed before the processor it refers to.
    struct Stop {
        ServerProcessor& processor;
        ~Stop()
        {
            processor.Shutdown();
            processor.WaitForShutdown();
        }
    } stop{processor};
    ASSERT_TRUE(processor.Initialize());
    _sink.AddCounter(ClientEventSink::kServedFileRequests, 2);
    _sink.AddCounter(ClientEventSink::kReceivedFileAnswers, 1);
    // With 2 served requests and 1 received answer counted on the sink, the reported load is
    // expected to be 100, and the ACCEPT must carry the same figure.
    EXPECT_EQ(ServerProcessor::CurrentLoad(), 100u);

    LocalFileDatabase& database = processor.GetFileServer()->Database();
    std::unique_ptr<XmlCommand> accept = advertised(processor);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->commandType, XML_COMMAND_ACCEPT);
    EXPECT_EQ(accept->peerServerState.databaseRevision, database.GetCurrentRevision());
    EXPECT_EQ(accept->peerServerState.databaseSignature, database.GetDatabaseSignature());
    EXPECT_EQ(accept->peerServerState.peerLoad, 100u);

    // A callback made before the library changes reports no abort yet.
    std::unique_ptr<TcpStringIO::AbortCallback> waiting(processor.CreateAbortCallback());
    EXPECT_FALSE(waiting->ShouldAbort());
    WriteSong("new.mp3", 100);
    // The file server's own pass may hold the update for a moment.
    ASSERT_TRUE(eventually([&] { return ScanRoot(database, _music, true); }));
    // Once the library has changed, the callback made before the change asks for an abort.
    EXPECT_TRUE(waiting->ShouldAbort());

    // The next registration advertises the new revision and waits again.
    accept = advertised(processor);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->peerServerState.databaseRevision, database.GetCurrentRevision());
    // A callback made after the new ACCEPT waits again, and only the Shutdown below ends it.
    std::unique_ptr<TcpStringIO::AbortCallback> next(processor.CreateAbortCallback());
    EXPECT_FALSE(next->ShouldAbort());
    processor.Shutdown();
    EXPECT_TRUE(next->ShouldAbort());
    // The counters raised at the start are lowered again, so the sink ends where it began.
    _sink.AddCounter(ClientEventSink::kServedFileRequests, -2);
    _sink.AddCounter(ClientEventSink::kReceivedFileAnswers, -1);
}

} // namespace
} // namespace sharing_test
