// What the content cache tests share: a real client cache with one buddy
// online, the real content cache on ClientContent.db in the test's folder, a
// buddy that records the file requests it is sent (the test answers them,
// late, wrongly or never), answers as byte streams, and loopback players.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientCacheFixture.h"
#include "engine/ClientContentCache.h"
#include "foundation/InputStreamInterface.h"

namespace engine_test {

// The byte at position `position` of every test file.
unsigned char FileByte(int64_t position);
// Bytes [begin, end) of a test file.
std::string FileBytes(int64_t begin, int64_t end);
// Equal byte strings; otherwise the sizes and the first differing position.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

class RecordingFileRequester : public FileRequester {
public:
    struct Request {
        bool withProfile = false;
        Peer peer;
        uint32_t requestId = 0;
        unsigned int fileId = 0;
        XRequestType requestType = XREQUEST_TYPE_RAW;
        unsigned int offsetInSeconds = 0;
        unsigned int offsetInBytes = 0;
        ClientSupportProfile profile;
    };

    bool RequestFile(const Peer& peer, const XRequestFile& request) override;
    bool RequestFileWithProfile(const Peer& peer, const XRequestFileWithProfile& request) override;
    std::vector<Request> Requests();
    Request Last();
    bool WaitFor(size_t count, int limitMs = 5000);

    std::atomic<bool> fail{false};

private:
    Mutex _mutex;
    std::vector<Request> _requests;
};

// An answer's file data: the bytes given, read in pieces of at most
// `pieceSize`; fails instead of reading past `failAt` when that is set.
class BytesInputStream : public InputStreamInterface {
public:
    explicit BytesInputStream(std::string bytes, int pieceSize = 65536, int64_t failAt = -1)
        : _bytes(std::move(bytes)), _pieceSize(pieceSize), _failAt(failAt)
    {
    }
    [[nodiscard]] int ReadRaw(unsigned char* buffer, int size) override;
    size_t Position() const { return _position; }

private:
    std::string _bytes;
    int _pieceSize;
    int64_t _failAt;
    size_t _position = 0;
};

// One loopback TCP connection: the content cache gets the sending end, the
// test reads the player's end (or does not, to stall the sender).
class Player {
public:
    // receiveBuffer: the player's SO_RCVBUF (0 leaves the system's).
    explicit Player(int receiveBuffer = 0);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The sending end; the content cache takes it over.
    int TakeSocket();
    // Reads until the sender closes or `limitMs` passes. Every caller expects
    // the close; the bound only stops a broken sender, so it allows for
    // megabytes under a sanitizer on a loaded machine.
    std::string ReadToEnd(int limitMs = 60000);
    // Reads exactly `count` bytes unless the connection ends or time runs out.
    std::string Read(size_t count, int limitMs = 10000);
    // Whether the sender closed (after ReadToEnd).
    bool Closed() const { return _closed; }
    void Close();

private:
    int _sender = -1;
    int _player = -1;
    bool _closed = false;
};

class ContentCacheTest : public ClientCacheTest {
protected:
    static inline const Peer kBuddy{"Alice", "Home"};
    static inline const Peer kOtherBuddy{"Bob", "Office"};
    static constexpr const char* kHead = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

    ContentCacheTest();
    ~ContentCacheTest() override;

    // A client cache with kBuddy online and the content cache initialised.
    void OpenCache(unsigned int maxMBytes = 256);
    // Runs the content cache's worker thread until the test ends.
    void StartWorker();
    void StopWorker();
    // Drops the caches (after stopping the worker).
    void CloseCache();
    // Keeps kBuddy (and Bob when he was added) reported at the current time.
    void ReportBuddies();

    // Stores [offset, offset + size) of a file as a received piece would be.
    void StorePiece(unsigned int remoteId, int64_t fileSize, int64_t offset, int64_t size, int peerId = 0);
    // A whole transcoded file of `size` bytes, in 32 KiB pieces, confirmed.
    void StoreTranscoded(unsigned int remoteId, int64_t size);
    // A raw song of `size` bytes (stoptime in ms for transcoded ones).
    static XFile SongFile(unsigned int remoteId, int64_t size, unsigned int stoptime = 240000);
    // An OK answer to the last request the buddy got.
    XResponseFile Answer(const RecordingFileRequester::Request& request, int64_t fileSize, int64_t length);
    // Runs serving passes (and stores queued pieces) until nothing is left to do.
    void Serve(int passes = 200);

    int64_t ContentQuery(const std::string& sql) const;
    void ContentExecute(const std::string& sql) const;
    // The rows of SEGMENTS of a file as [offset, end) pairs in order.
    std::vector<std::pair<int64_t, int64_t>> Pieces(unsigned int remoteId);
    std::string ContentFile() const { return _databaseFolder + "/ClientContent.db"; }

    RecordingFileRequester _files;
    std::unique_ptr<TestClientCache> _cache;
    ClientContentCache* _contentCache = nullptr;
    int _buddyId = 0;
    int _otherBuddyId = 0;
    bool _workerRunning = false;
};

} // namespace engine_test
