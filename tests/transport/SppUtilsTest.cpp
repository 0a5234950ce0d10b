/*
 * Exercises the framing helpers that put length-prefixed buffers and masked file segments on SPP
 * streams, and the input stream that reads and unmasks segments. RawRelayTest cases compare exact
 * wire bytes against a raw peer. FramingTest runs the same round trips over both the relay and the
 * UDP transport, with the writer in a background call and the reader on the test thread. Sized
 * buffers carry a 4-byte big-endian length; segments carry an 8-byte size-and-offset header
 * followed by bytes masked with a 32-byte key by file position.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>

#include "RelayFixture.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "transport/SppInputStream.h"
#include "transport/SppUtils.h"

namespace tpn_test {
namespace {

using namespace std::chrono_literals;

// A fixed 32-byte masking key, bytes 0xa0 to 0xbf, so expected masked bytes can be named by key
// index.
struct SessionKey {
    SessionKey() {
        for (int i = 0; i < 32; ++i)
            _bytes[i] = static_cast<unsigned char>(0xa0 + i);
    }
    unsigned char _bytes[32];
};

// A file with `bytes` in a temporary folder, open for reading.
class TestFile {
public:
    // The file is written and closed before being reopened, so the descriptor sees the complete
    // content from position 0.
    explicit TestFile(const Bytes& bytes) {
        const std::string path = _folder.File("segment.bin");
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        fclose(file);
        _fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(_fd, 0);
    }
    // The descriptor is closed in the destructor body, before the member _folder is destroyed.
    ~TestFile() { close(_fd); }
    int Fd() const { return _fd; }

private:
    // Declared before _fd so the folder is already constructed when the constructor body asks it
    // for a path.
    TemporaryFolder _folder;
    int _fd = -1;
};

// Reads a segment through SppInputStream to its end (bounded).
Bytes readSegment(SppInputStream& in, int* lastResult) {
    Bytes bytes;
    unsigned char buffer[50000];
    // At most 100000 calls, so a stream that never ends fails the test instead of hanging. A
    // return of 0 is the expected end; a negative return fails with the stream's last result code
    // in the message.
    for (int calls = 0; calls < 100000; ++calls) {
        const int n = in.ReadRaw(buffer, sizeof buffer);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "code " << in.GetLastResult();
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    *lastResult = in.GetLastResult();
    return bytes;
}

// ------------------------------------------------------------ wire vectors

TEST_F(RawRelayTest, SizedBufferStartsWithItsBigEndianLength) {
    int id = -1;
    ASSERT_EQ(_connection.OpenStream(&id), SPP_OK);
    const Bytes body = patternBytes(256);
    ASSERT_EQ(SppUtils::WriteSizedBuffer(&_connection, id, body.data(), 256), SPP_OK);
    // 256 is 0x00000100, so the four length bytes come first and the 256 body bytes follow
    // unchanged: 260 in all.
    const Bytes wire = readStreamBytes(_peer, id, 260);
    ASSERT_EQ(wire.size(), 260u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.end()), body);
}

// A zero-filled file makes the masked bytes equal the mask itself. The header is size 64 then
// offset 33 (0x21), big-endian. File position 33 uses key byte 33 mod 32 = 1, so the mask runs
// key[1..31], wraps through key[0..31] and ends at key[0] for position 96.
TEST_F(RawRelayTest, SegmentIsMaskedByFilePosition) {
    const SessionKey key;
    TestFile file(Bytes(33 + 64, 0));
    int id = -1;
    ASSERT_EQ(_connection.OpenStream(&id), SPP_OK);
    uint32_t written = 0;
    ASSERT_EQ(SppUtils::WriteSizedBufferFromFileDescriptor(&_connection, id, file.Fd(), key._bytes, 33, 64, &written),
              SPP_OK);
    EXPECT_EQ(written, 64u);
    const Bytes wire = readStreamBytes(_peer, id, 8 + 64);
    ASSERT_EQ(wire.size(), 72u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), (Bytes{0, 0, 0, 0x40, 0, 0, 0, 0x21}));
    Bytes expected;
    for (int i = 1; i < 32; ++i)
        expected.push_back(key._bytes[i]);
    for (int i = 0; i < 32; ++i)
        expected.push_back(key._bytes[i]);
    expected.push_back(key._bytes[0]);
    EXPECT_EQ(Bytes(wire.begin() + 8, wire.end()), expected);
}

TEST_F(RawRelayTest, SegmentHeaderIsSizeThenOffsetBigEndian) {
    const SessionKey key;
    // The reverse direction: key bytes 1 to 5 at offset 33 unmask to five zeros, and the stream
    // reports SPP_OK because exactly the announced 5 bytes arrived.
    Bytes wire{0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x21};
    for (int i = 1; i <= 5; ++i)
        wire.push_back(key._bytes[i]);
    PeerOpensStream(2, wire);
    SppInputStream in(&_connection, 2, key._bytes, 5000);
    int lastResult = -1;
    EXPECT_EQ(readSegment(in, &lastResult), Bytes(5, 0));
    EXPECT_EQ(lastResult, SPP_OK);

    // ReadSizeAndOffset reads the 8 bytes as two big-endian 32-bit values, size first.
    PeerOpensStream(3, {0x01, 0x02, 0x03, 0x04, 0x0a, 0x0b, 0x0c, 0x0d});
    uint32_t size = 0;
    uint32_t offset = 0;
    ASSERT_EQ(SppUtils::ReadSizeAndOffset(&_connection, 3, &size, &offset, 5000), SPP_OK);
    EXPECT_EQ(size, 0x01020304u);
    EXPECT_EQ(offset, 0x0a0b0c0du);
}

// Only three of the eight header bytes arrive before end of stream. The call returns SPP_EOS,
// leaves size and offset at their sentinel values, and both ReadExactly and ReadSizeAndOffset log
// the failure.
TEST_F(RawRelayTest, ShortSegmentHeaderLeavesTheOutputsAlone) {
    LogCapture log;
    PeerOpensStream(2, {0x00, 0x00, 0x01});
    writeAll(_peer, frameBytes(FRAME_TYPE_DATA, FRAME_FLAG_EOS, 2));
    uint32_t size = 77;
    uint32_t offset = 88;
    EXPECT_EQ(SppUtils::ReadSizeAndOffset(&_connection, 2, &size, &offset, 5000), SPP_EOS);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(offset, 88u);
    EXPECT_TRUE(log.Has("SppUtils::ReadSizeAndOffset() failed with error 50"));
    EXPECT_TRUE(log.Has("SppUtils::ReadExactly() FAILED - SPP::recv( buffer chunk ) failed with error 50"));
}

TEST_F(RawRelayTest, InputStreamReportsErrorsWithTheirCode) {
    LogCapture log;
    const SessionKey key;
    // The header announces 0x1000 bytes at offset 0 but only one byte follows. The second read
    // waits out the 200 ms time-out, returns -1, and keeps the time-out code for GetLastResult.
    PeerOpensStream(2, {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    SppInputStream in(&_connection, 2, key._bytes, 200);
    unsigned char buffer[64];
    EXPECT_EQ(in.ReadRaw(buffer, sizeof buffer), 1);
    EXPECT_EQ(in.ReadRaw(buffer, sizeof buffer), -1);
    EXPECT_EQ(in.GetLastResult(), SPP_ERROR_TIMEOUT);
    EXPECT_TRUE(log.Has("SppInputStream::ReadRaw(): Recv() failed with error 21"));
}

// ------------------------------------------------------- both transports

class FramingTest : public testing::TestWithParam<std::string> {
protected:
    // Builds a connected pair over the transport named by the parameter; _a opens streams and
    // writes, _b accepts and reads.
    void SetUp() override {
        _pair = GetParam() == "udp" ? makeUdpPair() : makeRelayPair();
        ASSERT_NE(_pair->_a, nullptr);
        _a = _pair->_a;
        _b = _pair->_b;
    }
    // The id of the stream the writer's first Send announced to `_b`.
    int AcceptStream() {
        int id = -1;
        EXPECT_EQ(_b->WaitForNewStream(&id, 10000), SPP_OK);
        return id;
    }
    // Leaves -1 as the id if opening fails, after recording the failure.
    int OpenStream() {
        int id = -1;
        EXPECT_EQ(_a->OpenStream(&id), SPP_OK);
        return id;
    }

    SppManager _manager; // outlives the connections
    // Runs writers off the test thread so that writing and reading proceed at the same time.
    BackgroundCalls _background;
    std::unique_ptr<ConnectionPair> _pair;
    SppConnection* _a = nullptr;
    SppConnection* _b = nullptr;
    SessionKey _key;
};

// Fixed buffers of 0, 256 and 16383 bytes fit the MAX_FIXED_SIZED_BUFFER read buffer; the 1 MiB
// body needs AllocAndReadSizedBuffer. A zero-length allocated read returns a null pointer and
// length 0, and the empty fixed buffer is logged once.
TEST_P(FramingTest, SizedBuffersArriveWhole) {
    LogCapture log;
    const int id = OpenStream();
    const Bytes fixed[] = {Bytes{}, patternBytes(256, 2), patternBytes(16383, 3)};
    const Bytes large = patternBytes(1048576, 4);
    // The writer returns false at its first failed write, so the future carries the outcome back
    // to the test thread.
    auto writing = _background.Start([&] {
        for (const Bytes& body : fixed)
            if (SppUtils::WriteSizedBuffer(_a, id, body.data(), static_cast<uint32_t>(body.size())) != SPP_OK)
                return false;
        return SppUtils::WriteSizedBuffer(_a, id, large.data(), 1048576) == SPP_OK &&
               SppUtils::WriteSizedBuffer(_a, id, nullptr, 0) == SPP_OK;
    });
    ASSERT_EQ(AcceptStream(), id);
    auto buffer = std::make_unique<unsigned char[]>(SppUtils::MAX_FIXED_SIZED_BUFFER);
    for (const Bytes& body : fixed) {
        int length = -1;
        ASSERT_EQ(SppUtils::ReadSizedBuffer(_b, id, buffer.get(), &length), SPP_OK);
        EXPECT_EQ(Bytes(buffer.get(), buffer.get() + length), body);
    }
    EXPECT_EQ(log.Count("Reading empty buffer"), 1u);
    unsigned char* allocated = nullptr;
    int length = 0;
    ASSERT_EQ(SppUtils::AllocAndReadSizedBuffer(_b, id, &allocated, &length, 10000), SPP_OK);
    // The caller owns the buffer AllocAndReadSizedBuffer returns; here it is released with
    // delete[] through unique_ptr.
    std::unique_ptr<unsigned char[]> owned(allocated);
    EXPECT_EQ(Bytes(allocated, allocated + length), large);
    ASSERT_EQ(SppUtils::AllocAndReadSizedBuffer(_b, id, &allocated, &length, 10000), SPP_OK);
    EXPECT_EQ(allocated, nullptr);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writing.get());
}

// Sizes are one past each limit: 16384 for ReadSizedBuffer and 1048577 for
// AllocAndReadSizedBuffer. A refusal consumes the 4-byte length but leaves the body on the stream,
// as the following ReadExactly of the same bytes shows, so the reader can skip the body and stay
// in step.
TEST_P(FramingTest, OversizedBuffersAreRefusedWithTheirBodyLeft) {
    LogCapture log;
    const int id = OpenStream();
    const Bytes tooLargeFixed = patternBytes(16384, 5);
    const Bytes tooLargeAllocated = patternBytes(1048577, 6);
    auto writing = _background.Start([&] {
        return SppUtils::WriteSizedBuffer(_a, id, tooLargeFixed.data(), 16384) == SPP_OK &&
               SppUtils::WriteSizedBuffer(_a, id, tooLargeAllocated.data(), 1048577) == SPP_OK;
    });
    ASSERT_EQ(AcceptStream(), id);
    auto buffer = std::make_unique<unsigned char[]>(SppUtils::MAX_FIXED_SIZED_BUFFER);
    int length = -1;
    EXPECT_EQ(SppUtils::ReadSizedBuffer(_b, id, buffer.get(), &length), SPP_ERROR_IO);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(log.Has("SppUtils::ReadSizedBuffer - FAILED BECAUSE SIZED BUFFER CANNOT FIT IN READ BUFFER"));
    Bytes body(16384);
    ASSERT_EQ(SppUtils::ReadExactly(_b, id, body.data(), 16384, 10000), SPP_OK);
    EXPECT_EQ(body, tooLargeFixed);

    // A non-null sentinel proves the refusal sets the output pointer to nullptr rather than
    // leaving it untouched.
    unsigned char* allocated = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(SppUtils::AllocAndReadSizedBuffer(_b, id, &allocated, &length, 10000), SPP_ERROR_IO);
    EXPECT_EQ(allocated, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(log.Has("SppUtils::AllocAndReadSizedBuffer(): blocked unexpectedly large buffer (1048577 bytes) allocation"));
    body.resize(1048577);
    ASSERT_EQ(SppUtils::ReadExactly(_b, id, body.data(), 1048577, 10000), SPP_OK);
    EXPECT_EQ(body, tooLargeAllocated);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writing.get());
}

// A 5 MiB file is sent from offset 12345 to its end. SppInputStream removes the mask using the
// offset carried in the segment header, and written reports every byte sent.
TEST_P(FramingTest, MaskedFileSegmentArrivesUnmasked) {
    const Bytes content = patternBytes(5 * 1024 * 1024, 7);
    TestFile file(content);
    const uint32_t offset = 12345;
    const uint32_t length = static_cast<uint32_t>(content.size()) - offset;
    const int id = OpenStream();
    uint32_t written = 0;
    auto writing = _background.Start([&] {
        return SppUtils::WriteSizedBufferFromFileDescriptor(_a, id, file.Fd(), _key._bytes, offset, length, &written);
    });
    ASSERT_EQ(AcceptStream(), id);
    SppInputStream in(_b, id, _key._bytes, 10000);
    int lastResult = -1;
    EXPECT_EQ(readSegment(in, &lastResult), Bytes(content.begin() + offset, content.end()));
    EXPECT_EQ(lastResult, SPP_OK);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(writing.get(), SPP_OK);
    EXPECT_EQ(written, length);
}

// UNKNOWN_SEGMENT_SIZE lets the writer send raw masked bytes until it closes the stream, so the
// reader ends with SPP_EOS instead of SPP_OK. The second piece is masked from position 3000 so the
// mask continues across the two Sends, matching one mask over all 5000 bytes.
TEST_P(FramingTest, SegmentOfUnknownLengthEndsWithTheStream) {
    LogCapture log;
    const Bytes data = patternBytes(5000, 8);
    const int id = OpenStream();
    auto writing = _background.Start([&] {
        if (SppUtils::WriteSizeAndOffset(_a, id, SppUtils::UNKNOWN_SEGMENT_SIZE, 0) != SPP_OK)
            return false;
        Bytes masked = data;
        SppUtils::MaskSegmentBytes(_key._bytes, 0, masked.data(), 3000);
        SppUtils::MaskSegmentBytes(_key._bytes, 3000, masked.data() + 3000, 2000);
        return _a->Send(id, masked.data(), 3000) == SPP_OK && _a->Send(id, masked.data() + 3000, 2000) == SPP_OK &&
               _a->CloseStream(id, false) == SPP_OK;
    });
    ASSERT_EQ(AcceptStream(), id);
    SppInputStream in(_b, id, _key._bytes, 10000);
    int lastResult = -1;
    EXPECT_EQ(readSegment(in, &lastResult), data);
    EXPECT_EQ(lastResult, SPP_EOS);
    EXPECT_TRUE(log.Has("SppInputStream::ReadRaw(): Recv() reached EOS"));
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writing.get());
}

TEST_P(FramingTest, FileLongerThanAnnouncedSendsOnlyTheAnnouncedBytes) {
    // A file that grew after its size was taken: the segment stays as
    // announced and the next unit on the stream is intact.
    const Bytes content = patternBytes(100000, 9);
    TestFile file(content);
    const int id = OpenStream();
    const Bytes next = patternBytes(40, 10);
    // 60000 bytes from offset 1000 leave 39000 more in the file; written must still be 60000, and
    // the 40-byte sized buffer after it must read back intact.
    auto writing = _background.Start([&] {
        uint32_t written = 0;
        const int result =
            SppUtils::WriteSizedBufferFromFileDescriptor(_a, id, file.Fd(), _key._bytes, 1000, 60000, &written);
        return result == SPP_OK && written == 60000 && SppUtils::WriteSizedBuffer(_a, id, next.data(), 40) == SPP_OK;
    });
    ASSERT_EQ(AcceptStream(), id);
    SppInputStream in(_b, id, _key._bytes, 10000);
    int lastResult = -1;
    EXPECT_EQ(readSegment(in, &lastResult), Bytes(content.begin() + 1000, content.begin() + 61000));
    EXPECT_EQ(lastResult, SPP_OK);
    unsigned char buffer[SppUtils::MAX_FIXED_SIZED_BUFFER];
    int length = 0;
    ASSERT_EQ(SppUtils::ReadSizedBuffer(_b, id, buffer, &length), SPP_OK);
    EXPECT_EQ(Bytes(buffer, buffer + length), next);
    ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(writing.get());
}

// Asking for 5000 bytes from a 1000-byte file fails with SPP_ERROR_IO and leaves written at its
// prior value 99. A negative descriptor is caught by a logged assertion and returns the same code.
TEST_P(FramingTest, FileShorterThanAnnouncedFails) {
    LogCapture log;
    TestFile file(patternBytes(1000, 11));
    const int id = OpenStream();
    uint32_t written = 99;
    EXPECT_EQ(SppUtils::WriteSizedBufferFromFileDescriptor(_a, id, file.Fd(), _key._bytes, 0, 5000, &written),
              SPP_ERROR_IO);
    EXPECT_EQ(written, 99u);
    EXPECT_TRUE(log.Has("SppUtils::WriteSizedBufferFromFileDescriptor(sid=" + std::to_string(id) +
                        "): SPP::send() - file size changed unexpectedly"));
    EXPECT_EQ(SppUtils::WriteSizedBufferFromFileDescriptor(_a, id, -1, _key._bytes, 0, 5000, &written), SPP_ERROR_IO);
    EXPECT_TRUE(log.Has(LogCapture::Assertion("fileDesc >= 0")));
}

// After the writing side closes the stream, each write returns SPP_ERROR_NO_STREAM.
// WriteSizedBuffer logs the failure of WriteSize and then its own failure, with the same code.
TEST_P(FramingTest, FailuresOnAClosedStreamKeepTheirCode) {
    LogCapture log;
    const int id = OpenStream();
    ASSERT_EQ(_a->CloseStream(id, true), SPP_OK);
    EXPECT_EQ(SppUtils::WriteSizedBuffer(_a, id, "x", 1), SPP_ERROR_NO_STREAM);
    EXPECT_TRUE(log.Has("SppUtils::WriteSize() failed with error 30"));
    EXPECT_TRUE(log.Has("SppUtils::WriteSizedBuffer() failed with error 30"));
    EXPECT_EQ(SppUtils::WriteSizeAndOffset(_a, id, 1, 2), SPP_ERROR_NO_STREAM);
    EXPECT_TRUE(log.Has("SppUtils::WriteSizeAndOffset() failed with error 30"));
}

// Three 300000-byte sized buffers are written on separate streams at once. Streams may be accepted
// in any order, so each reader is keyed by the accepted id and matched back to the body written on
// that id; units mixed between streams would show as a body mismatch.
TEST_P(FramingTest, ConcurrentStreamsKeepTheirUnitsWhole) {
    constexpr int kStreams = 3;
    int ids[kStreams];
    Bytes bodies[kStreams];
    std::shared_future<int> writers[kStreams];
    for (int i = 0; i < kStreams; ++i) {
        ids[i] = OpenStream();
        bodies[i] = patternBytes(300000, 20 + i);
        // i is captured by value because the loop variable changes; ids and bodies are captured by
        // reference and outlive the futures, which are all waited on below.
        writers[i] = _background.Start([&, i] {
            return SppUtils::WriteSizedBuffer(_a, ids[i], bodies[i].data(), 300000);
        });
    }
    std::map<int, std::future<Bytes>> readers;
    for (int i = 0; i < kStreams; ++i) {
        const int id = AcceptStream();
        // Each accepted stream gets its own reader thread, so all three are read at the same time.
        readers[id] = std::async(std::launch::async, [this, id] {
            unsigned char* buffer = nullptr;
            int length = 0;
            EXPECT_EQ(SppUtils::AllocAndReadSizedBuffer(_b, id, &buffer, &length, 10000), SPP_OK);
            std::unique_ptr<unsigned char[]> owned(buffer);
            return Bytes(buffer, buffer + length);
        });
    }
    for (int i = 0; i < kStreams; ++i) {
        ASSERT_EQ(readers.count(ids[i]), 1u);
        ASSERT_EQ(readers[ids[i]].wait_for(30s), std::future_status::ready);
        EXPECT_EQ(readers[ids[i]].get(), bodies[i]) << "stream " << ids[i];
        ASSERT_EQ(writers[i].wait_for(10s), std::future_status::ready);
        EXPECT_EQ(writers[i].get(), SPP_OK);
    }
}

// Runs every FramingTest once per transport, and names each instance by its parameter string.
INSTANTIATE_TEST_SUITE_P(Transports, FramingTest, testing::Values("relay", "udp"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace tpn_test
