/*
 * Helpers shared by the content cache tests. They provide a fixed byte pattern for test files, a
 * requester that records file requests under a mutex, an input stream that delivers given bytes in
 * limited pieces or fails at a set position, and a loopback socket pair standing in for a player.
 * The fixture builds a client cache whose factory creates the real content cache and keeps a raw
 * pointer to it. Tests then either start the content cache's worker thread or drive it by hand
 * through StorePiece and Serve. CloseCache stops the worker before dropping the caches.
 */
#include "ContentCacheFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/DatabaseFile.h"

namespace engine_test {

unsigned char FileByte(int64_t position)
{
    // 131·p alone repeats every 256 bytes; the p>>9 term adds one every 512 bytes, so the pattern
    // does not simply repeat. For example, position 1 gives 131, while position 512 gives (67072 +
    // 1) & 0xff = 1, not 0 as at position 0.
    return static_cast<unsigned char>((position * 131 + (position >> 9)) & 0xff);
}

std::string FileBytes(int64_t begin, int64_t end)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(end - begin));
    for (int64_t p = begin; p < end; ++p)
        bytes.push_back(static_cast<char>(FileByte(p)));
    return bytes;
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // first ends at the first differing byte, or at the shorter length when one string is a prefix
    // of the other.
    size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got " << actual.size()
                                         << ", first difference at " << first;
}

bool RecordingFileRequester::RequestFile(const Peer& peer, const XRequestFile& request)
{
    // The cache calls this from its own threads while the test reads the list, hence the lock. The
    // request is recorded even when fail makes the call return false.
    ScopedMutexLock lock(_mutex);
    Request recorded;
    recorded.peer = peer;
    recorded.requestId = request.requestId;
    recorded.fileId = request.fileId;
    recorded.requestType = request.requestType;
    recorded.offsetInSeconds = request.offsetInSeconds;
    recorded.offsetInBytes = request.offsetInBytes;
    _requests.push_back(recorded);
    return !fail.load();
}

bool RecordingFileRequester::RequestFileWithProfile(const Peer& peer, const XRequestFileWithProfile& request)
{
    ScopedMutexLock lock(_mutex);
    Request recorded;
    // Marks requests made with a profile; Answer copies this flag into the response's transcoded
    // field.
    recorded.withProfile = true;
    recorded.peer = peer;
    recorded.requestId = request.requestId;
    recorded.fileId = request.fileId;
    recorded.offsetInSeconds = request.offsetInSeconds;
    recorded.offsetInBytes = request.offsetInBytes;
    recorded.profile = request.profile;
    _requests.push_back(recorded);
    return !fail.load();
}

std::vector<RecordingFileRequester::Request> RecordingFileRequester::Requests()
{
    // Returns a copy, so callers can iterate over it while cache threads keep appending.
    ScopedMutexLock lock(_mutex);
    return _requests;
}

RecordingFileRequester::Request RecordingFileRequester::Last()
{
    ScopedMutexLock lock(_mutex);
    // EXPECT records a failure without stopping the test, so an empty list yields a default
    // Request and the test carries on.
    EXPECT_FALSE(_requests.empty());
    return _requests.empty() ? Request() : _requests.back();
}

// Polls every 5 ms. Returns false if fewer than count requests have arrived when limitMs runs out.
bool RecordingFileRequester::WaitFor(size_t count, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (Requests().size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int BytesInputStream::ReadRaw(unsigned char* buffer, int size)
{
    // Once the position reaches failAt, every read returns -1.
    if (_failAt >= 0 && static_cast<int64_t>(_position) >= _failAt)
        return -1;
    // count is the smallest of the caller's size, _pieceSize and the bytes left, and it is 0 at
    // the end of the data. With 100000 bytes and the default piece size, reads give 65536, then
    // 34464, then 0.
    size_t count = std::min({static_cast<size_t>(size), static_cast<size_t>(_pieceSize), _bytes.size() - _position});
    if (_failAt >= 0)
        count = std::min(count, static_cast<size_t>(_failAt - static_cast<int64_t>(_position)));
    std::copy(_bytes.begin() + static_cast<std::ptrdiff_t>(_position),
              _bytes.begin() + static_cast<std::ptrdiff_t>(_position + count), buffer);
    _position += count;
    return static_cast<int>(count);
}

Player::Player(int receiveBuffer)
{
    // The address is zeroed, so bind asks for any free loopback port, and getsockname then reads
    // back the port that was chosen.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    EXPECT_EQ(0, listen(listener, 1));
    EXPECT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    _player = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The receive buffer is set before connect. A small buffer makes the sender's writes block
    // sooner when the test stops reading.
    if (receiveBuffer > 0)
        setsockopt(_player, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    EXPECT_EQ(0, connect(_player, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    // On loopback, connect completes against the listen backlog before accept is called, so one
    // thread can make both ends. The listener is closed because only this one connection is
    // needed.
    _sender = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_NE(-1, _sender);
    close(listener);
}

Player::~Player()
{
    if (_sender != -1)
        close(_sender);
    Close();
}

int Player::TakeSocket()
{
    // From here on the destructor no longer closes the sending end, since the content cache has
    // taken it over.
    int socket = _sender;
    _sender = -1;
    return socket;
}

void Player::Close()
{
    if (_player != -1)
        close(_player);
    _player = -1;
}

std::string Player::Read(size_t count, int limitMs)
{
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char buffer[65536];
    while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
        // Polls 20 ms at a time, so the deadline is checked even when nothing arrives. A short
        // result means time ran out or the connection ended.
        pollfd entry{_player, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0)
            continue;
        ssize_t got = recv(_player, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
        // A return of 0 (peer closed) or an error both end the read and mark the connection
        // closed.
        if (got <= 0) {
            _closed = true;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

std::string Player::ReadToEnd(int limitMs)
{
    // With SIZE_MAX as the count, only a close or the deadline ends the loop.
    return Read(SIZE_MAX, limitMs);
}

ContentCacheTest::ContentCacheTest() = default;

ContentCacheTest::~ContentCacheTest()
{
    CloseCache();
}

void ContentCacheTest::OpenCache(unsigned int maxMBytes)
{
    // The factory runs when the client cache creates its content cache. The raw pointer is taken
    // before ownership moves into the returned unique_ptr, and it stays usable only while _cache
    // lives.
    auto factory = [this, maxMBytes](ClientCache& clientCache, const TpnFilePath& folder, unsigned int) {
        auto content = std::make_unique<ClientContentCache>(&_files, clientCache, folder, maxMBytes, _clock);
        _contentCache = content.get();
        return std::unique_ptr<ClientContentCacheBase>(std::move(content));
    };
    _cache = std::make_unique<TestClientCache>(&_requester, TpnFilePath::FromNative(_databaseFolder), factory, _clock);
    ASSERT_TRUE(_cache->Initialize());
    // The signature 77 and revision 2 match what ReportBuddies reports later, so re-reporting does
    // not change the buddy's state. A result of 0 means the buddy was not added.
    _buddyId = AddBuddy(*_cache, kBuddy, 77, 2, {Song(1, "one")});
    ASSERT_NE(0, _buddyId);
}

void ContentCacheTest::StartWorker()
{
    ASSERT_TRUE(_contentCache->Startup());
    _workerRunning = true;
}

void ContentCacheTest::StopWorker()
{
    if (!_workerRunning)
        return;
    // Shutdown asks the worker to stop, and WaitForShutdown then waits for it to finish.
    _contentCache->Shutdown();
    EXPECT_TRUE(_contentCache->WaitForShutdown());
    _workerRunning = false;
}

void ContentCacheTest::CloseCache()
{
    // The worker must stop before _cache.reset() drops the client cache the content cache was
    // handed to. The raw pointer is cleared after that.
    StopWorker();
    _cache.reset();
    _contentCache = nullptr;
}

void ContentCacheTest::ReportBuddies()
{
    std::vector<PeerWithState> peers{Reported(kBuddy, 77, 2)};
    // An _otherBuddyId of 0 means Bob was never added, so only kBuddy is reported.
    if (_otherBuddyId != 0)
        peers.push_back(Reported(kOtherBuddy, 78, 2));
    _cache->ReceivePeerServersWithState(peers);
}

void ContentCacheTest::StorePiece(unsigned int remoteId, int64_t fileSize, int64_t offset, int64_t size, int peerId)
{
    auto piece = std::make_unique<CacheWriteRequest>();
    // A peerId of 0 selects kBuddy. The data is FileByte(offset + i), so Pieces can later check
    // the stored bytes against the pattern.
    piece->_peerId = peerId != 0 ? peerId : _buddyId;
    piece->_remoteId = remoteId;
    piece->_fileSize = fileSize;
    piece->_offset = offset;
    piece->_size = static_cast<int>(size);
    piece->_data = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i)
        piece->_data[static_cast<size_t>(i)] = FileByte(offset + i);
    // The test fails here when the call returns false, that is, when the piece was not queued.
    ASSERT_TRUE(_contentCache->queueOrDropWriteRequest(std::move(piece)));
    // Stored now, after whatever was queued before it.
    while (!_workerRunning && _contentCache->processWriteRequest()) {
    }
}

void ContentCacheTest::StoreTranscoded(unsigned int remoteId, int64_t size)
{
    const std::string bytes = FileBytes(0, size);
    // Writes the file at increasing offsets and then confirms it with the total size. For example,
    // 70000 bytes go as 32768 at 0, 32768 at 32768 and 4464 at 65536.
    for (int64_t offset = 0; offset < size; offset += 32768) {
        const int piece = static_cast<int>(std::min<int64_t>(32768, size - offset));
        ASSERT_TRUE(_contentCache->writeTranscodedFileCacheSegment(
            piece, _buddyId, remoteId, reinterpret_cast<const unsigned char*>(bytes.data()) + offset, offset));
    }
    ASSERT_TRUE(_contentCache->ConfirmTranscodedFileCache(_buddyId, remoteId, size));
}

XFile ContentCacheTest::SongFile(unsigned int remoteId, int64_t size, unsigned int stoptime)
{
    XFile file = Song(remoteId, "song" + std::to_string(remoteId));
    // The size is narrowed to unsigned int, and time and stoptime get the same value.
    file.size = static_cast<unsigned int>(size);
    file.music.stoptime = stoptime;
    file.music.time = stoptime;
    return file;
}

XResponseFile ContentCacheTest::Answer(const RecordingFileRequester::Request& request, int64_t fileSize,
                                       int64_t length)
{
    XResponseFile response;
    response.error = XRESPONSE_FILE_ERROR_OK;
    // Echoes the request's id, file id and offsets, and sets transcoded when the request carried a
    // profile.
    response.requestId = request.requestId;
    response.fileId = request.fileId;
    response.transcoded = request.withProfile;
    response.fileSize = static_cast<unsigned int>(fileSize);
    response.offsetInSeconds = request.offsetInSeconds;
    response.offsetInBytes = request.offsetInBytes;
    response.length = static_cast<unsigned int>(length);
    return response;
}

void ContentCacheTest::Serve(int passes)
{
    for (int i = 0; i < passes; ++i) {
        // Each pass serves at most one read request and stores at most one queued piece. The loop
        // stops at the first pass that does neither, or after `passes` passes.
        bool served = _contentCache->processCacheReadRequest();
        bool stored = _contentCache->processWriteRequest();
        if (!served && !stored)
            break;
    }
}

int64_t ContentCacheTest::ContentQuery(const std::string& sql) const
{
    return tpn_test::QueryDatabase(ContentFile(), sql);
}

void ContentCacheTest::ContentExecute(const std::string& sql) const
{
    tpn_test::ExecuteOnDatabase(ContentFile(), sql);
}

std::vector<std::pair<int64_t, int64_t>> ContentCacheTest::Pieces(unsigned int remoteId)
{
    std::vector<std::pair<int64_t, int64_t>> pieces;
    const std::string where = " from SEGMENTS where RemoteId == " + std::to_string(remoteId);
    // ContentQuery yields one integer per query, so each row's Offset and Size are fetched
    // separately by its rank in Offset order.
    const int64_t count = ContentQuery("select count(*)" + where);
    for (int64_t i = 0; i < count; ++i) {
        const std::string row = where + " order by Offset limit 1 offset " + std::to_string(i);
        const int64_t offset = ContentQuery("select Offset" + row);
        pieces.emplace_back(offset, offset + ContentQuery("select Size" + row));
        // The stored bytes are the file's bytes at that place.
        EXPECT_EQ(1, ContentQuery("select Data == X'" + [&] {
                                      // Builds the expected bytes as an SQL hex blob, so the query
                                      // yields 1 only when Data equals the pattern exactly. For
                                      // example, positions 0 and 1 give "0083".
                                      static const char* digits = "0123456789ABCDEF";
                                      std::string hex;
                                      for (unsigned char c : FileBytes(pieces.back().first, pieces.back().second)) {
                                          hex += digits[c >> 4];
                                          hex += digits[c & 15];
                                      }
                                      return hex;
                                  }() + "'" + row))
            << "piece at " << offset;
    }
    return pieces;
}

} // namespace engine_test
