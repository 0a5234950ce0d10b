// SendRemoteFile end to end: a local HTTP server hands the player's
// connection to the content cache, and curl plays the player.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ContentCacheFixture.h"
#include "http/HttpServerBase.h"
#include "support/CommandOutput.h"
#include "support/LogCapture.h"

namespace engine_test {
namespace {

// A local server whose paths name songs of kBuddy.
class SongServer : public HttpServerBase {
public:
    // One entry of `songs`: the file handed to SendRemoteFile and the request type it is sent
    // with.
    struct Song {
        XFile file;
        XRequestType type;
    };

    // `peerId` and `peer` are passed unchanged to every SendRemoteFile call, so every path is
    // served as a song of that one buddy.
    SongServer(ClientCache* cache, int peerId, const Peer& peer)
        : HttpServerBase(0, cache, true), _peerId(peerId), _peer(peer)
    {
    }
    // The && stops at a failed CreateHttpServer, so Processor::Initialize runs only once the HTTP
    // server exists.
    bool Initialize() override { return CreateHttpServer() && Processor::Initialize(); }

    // Filled by each test before curl runs. A test that reuses "/song" replaces the entry, so each
    // request sees the latest file and type.
    std::map<std::string, Song> songs;

protected:
    void DistributeUpdates() override {}
    // An unknown path and a SendRemoteFile that returns false both end in a 404 that the server
    // sends itself. When SendRemoteFile succeeds, the content cache writes the head and body.
    void HandleRequest(const std::string& path) override
    {
        auto song = songs.find(path);
        if (song == songs.end() || !SendRemoteFile(song->second.file, _peerId, _peer, song->second.type))
            _httpServer->SendNotFound();
    }

private:
    int _peerId;
    Peer _peer;
};

// `exitCode` stays -1 until Curl copies curl's exit code in.
struct CurlResult {
    int exitCode = -1;
    std::string head;
    std::string body;

    // The appended "\r\n" makes the match end at a line end, so "Content-Length: 400" is not found
    // inside "Content-Length: 4000".
    bool HasLine(const std::string& line) const { return head.find(line + "\r\n") != std::string::npos; }
};

class ContentHttpTest : public ContentCacheTest {
protected:
    // The cache and its worker are up before the server starts, so the first request already finds
    // a running content cache.
    void SetUp() override
    {
        OpenCache();
        StartWorker();
        _server = std::make_unique<SongServer>(_cache.get(), _buddyId, kBuddy);
        ASSERT_TRUE(_server->Startup());
    }
    void TearDown() override
    {
        // The server is asked to stop first. Then WaitForShutdown's result is checked, so a server
        // that does not stop fails the test.
        _server->Shutdown();
        EXPECT_TRUE(_server->WaitForShutdown());
    }

    // curl as the player; `options` are curl's (headers, user agent).
    CurlResult Curl(const std::string& options, const std::string& path)
    {
        // Both files are removed first, so a curl run that writes nothing leaves empty strings
        // rather than the previous case's head and body.
        const std::string head = _home.File("curl-head");
        const std::string body = _home.File("curl-body");
        std::remove(head.c_str());
        std::remove(body.c_str());
        tpn_test::CommandOutput output;
        // -D writes the response head to its own file, apart from the body. --max-time 20 bounds
        // each run, so a transfer that never ends fails the case instead of hanging the test.
        EXPECT_TRUE(tpn_test::RunCommand("curl -s --max-time 20 -D " + head + " -o " + body + " " + options +
                                             " http://127.0.0.1:" + std::to_string(_server->Port()) + path,
                                         output));
        CurlResult result;
        result.exitCode = output.exitCode;
        result.head = readFile(head);
        result.body = readFile(body);
        return result;
    }

    // Reads the whole file as bytes. A file that is missing gives an empty string.
    static std::string readFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    std::unique_ptr<SongServer> _server;
};

TEST_F(ContentHttpTest, CachedFileWithRangesAndThePhoneProbe)
{
    // The whole 5000-byte file is cached in one piece, so every case is answered from the cache
    // alone.
    StorePiece(5, 5000, 0, 5000);
    _server->songs["/song"] = {SongFile(5, 5000), XREQUEST_TYPE_RAW};
    // Each case gives the curl options and the expected status line, Content-Range (nullptr means
    // none), body and whether "Connection: Close" appears. Both range cases expect the 4000 bytes
    // from 1000 to the end, with a head that states exactly those. The phone probe gets the two
    // bytes it asked for and is the only case that keeps the connection open.
    const struct {
        const char* name;
        const char* options;
        const char* status;
        const char* contentRange;
        std::string body;
        bool closes;
    } cases[] = {
        {"open range", "-H 'Range: bytes=1000-'", "HTTP/1.1 206 Partial Content", "bytes 1000-4999/5000",
         FileBytes(1000, 5000), true},
        {"bounded range: the head says what is sent", "-H 'Range: bytes=1000-1999'", "HTTP/1.1 206 Partial Content",
         "bytes 1000-4999/5000", FileBytes(1000, 5000), true},
        {"whole file", "", "HTTP/1.1 200 OK", nullptr, FileBytes(0, 5000), true},
        {"phone probe", "-A 'AppleCoreMedia iPhone' -H 'Range: bytes=0-1'", "HTTP/1.1 206 Partial Content",
         "bytes 0-1/5000", "ID", false},
    };
    for (const auto& answer : cases) {
        SCOPED_TRACE(answer.name);
        const CurlResult result = Curl(answer.options, "/song");
        EXPECT_EQ(0, result.exitCode) << result.head;
        // rfind with position 0 can only match at the start, so this checks that the head begins
        // with the status line.
        EXPECT_EQ(0u, result.head.rfind(answer.status, 0)) << result.head;
        // Content-Length must equal the expected body's size: 4000 for both ranges, 5000 for the
        // whole file and 2 for the probe.
        EXPECT_TRUE(result.HasLine("Content-Length: " + std::to_string(answer.body.size()))) << result.head;
        if (answer.contentRange) {
            EXPECT_TRUE(result.HasLine(std::string("Content-Range: ") + answer.contentRange)) << result.head;
        } else {
            EXPECT_EQ(std::string::npos, result.head.find("Content-Range")) << result.head;
        }
        EXPECT_EQ(answer.closes, result.HasLine("Connection: Close")) << result.head;
        EXPECT_TRUE(SameBytes(answer.body, result.body));
    }
}

TEST_F(ContentHttpTest, RequestTypesAskTheBuddyForWhatTheHeadAnnounces)
{
    // Each case sets the request type, transcoding, file type and the Range start curl sends. It
    // also gives what the buddy must be asked (profile or raw, seconds, bytes) and what the head
    // must announce. Raw past 2 GiB asks from 2147484648 and announces 3221225472 − 2147484648 =
    // 1073740824 bytes. Winamp from 1000 announces 5000000 − 1000 = 4999000. The transcoded
    // lengths keep one ratio: 3600000 / 160 = 2880000 / 128.
    const struct {
        const char* name;
        XRequestType type;
        XFileTranscoding transcoding;
        XFileType fileType;
        int64_t size;
        const char* range;
        bool transcoded;
        unsigned int seconds;
        unsigned int bytes;
        const char* contentLength;
        const char* contentRange;
    } cases[] = {
        {"iTunes, transcoding expected", XREQUEST_TYPE_ITUNES, XFILE_TRANSCODING_EXPECTED, FILETYPE_MP3, 9000000,
         "1800000", true, 90, 16383, "1800000", "bytes 1800000-3599999/3600000"},
        {"iTunes, plain MP3", XREQUEST_TYPE_ITUNES, XFILE_NO_TRANSCODING, FILETYPE_MP3, 5000000, nullptr, false, 0, 0,
         "5000000", nullptr},
        {"Winamp, plain MP3", XREQUEST_TYPE_WINAMP, XFILE_NO_TRANSCODING, FILETYPE_MP3, 5000000, "1000", false, 0,
         1000, "4999000", "bytes 1000-4999999/5000000"},
        {"Winamp, m4a over its bit rate", XREQUEST_TYPE_WINAMP, XFILE_NO_TRANSCODING_BITRATE, FILETYPE_M4A, 9000000,
         nullptr, true, 0, 0, "2880000", nullptr},
        {"raw, past 2 GiB", XREQUEST_TYPE_RAW, XFILE_NO_TRANSCODING, FILETYPE_MP3, 3221225472, "2147484648", false, 0,
         2147484648u, "1073740824", "bytes 2147484648-3221225471/3221225472"},
    };
    // Each case gets a new remote id (41 to 45), so no case meets a file that an earlier case
    // asked for.
    unsigned int remoteId = 40;
    for (const auto& song : cases) {
        SCOPED_TRACE(song.name);
        XFile file = SongFile(++remoteId, song.size, 180000);
        file.music.transcodingtype = song.transcoding;
        file.fileType = song.fileType;
        _server->songs["/song"] = {file, song.type};
        // Counted before curl starts, so WaitFor waits for exactly this case's request to the
        // buddy.
        const size_t asked = _files.Requests().size();
        CurlResult result;
        // Curl blocks until the response ends, and that happens only after the buddy's request is
        // answered below. So curl runs on its own thread.
        std::thread player([&] {
            result = Curl(song.range ? std::string("-H 'Range: bytes=") + song.range + "-'" : std::string(), "/song");
        });
        ASSERT_TRUE(_files.WaitFor(asked + 1));
        const auto request = _files.Last();
        EXPECT_EQ(song.transcoded, request.withProfile);
        // A song that is not transcoded is fetched raw, whatever request type the player used.
        if (!song.transcoded) {
            EXPECT_EQ(XREQUEST_TYPE_RAW, request.requestType);
        }
        EXPECT_EQ(song.seconds, request.offsetInSeconds);
        EXPECT_EQ(song.bytes, request.offsetInBytes);
        // An error answer ends the transfer after the head went out. The checks therefore see the
        // announced head, an empty body and a closed connection.
        XResponseFile error;
        error.error = XRESPONSE_FILE_ERROR_UNKNOWN;
        error.requestId = request.requestId;
        _contentCache->ReceiveXResponseError(error);
        // Joined before `result` is read, because the lambda writes `result` by reference.
        player.join();
        EXPECT_TRUE(result.HasLine(std::string("Content-Length: ") + song.contentLength)) << result.head;
        if (song.contentRange) {
            EXPECT_TRUE(result.HasLine(std::string("Content-Range: ") + song.contentRange)) << result.head;
        }
        EXPECT_TRUE(result.HasLine("Connection: Close")) << result.head;
        EXPECT_TRUE(result.body.empty());
    }
}

TEST_F(ContentHttpTest, TheServerAnswersItselfWhenTheCacheCannotStart)
{
    // A non-music file on an iTunes path, and a song whose buddy is offline. The test expects both
    // to end in the server's own 404.
    XFile folder = SongFile(50, 1000);
    folder.isMusic = false;
    _server->songs["/not-music"] = {folder, XREQUEST_TYPE_ITUNES};
    _server->songs["/song"] = {SongFile(51, 1000), XREQUEST_TYPE_RAW};
    _clock.Advance(200); // the buddy is offline
    tpn_test::LogCapture log;
    for (const char* path : {"/not-music", "/song"}) {
        SCOPED_TRACE(path);
        const CurlResult result = Curl("", path);
        EXPECT_EQ(0, result.exitCode);
        EXPECT_EQ(0u, result.head.rfind("HTTP/1.1 404 Not Found", 0)) << result.head;
    }
    // The log line shows the cache refused to start, and no request reached the buddy for either
    // path.
    EXPECT_TRUE(log.Has("SendRemoteFile: could not start async write to socket"));
    EXPECT_TRUE(_files.Requests().empty());
}

} // namespace
} // namespace engine_test
