/*
 * Tests FifoStream, a bounded queue of byte chunks between a writing thread and a reading thread,
 * and FifoByteStream, the write-only IMFByteStream built on it. Each read hands back at most one
 * queued piece, and only into a buffer of at least FIFOSTREAM_BUF_LEN bytes. Once the queue is
 * drained, a read returns 0 after Close and -1 after CloseWithError. A write waits while
 * kMaxQueuedBytes are queued and is refused once the stream is closed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mfdecoder/FifoByteStream.h"
#include "support/LogCapture.h"

namespace {

using tpn_test::LogCapture;

// Bytes that vary with position, so a lost, repeated or reordered piece breaks the comparison; two
// positions 256 apart share i * 7 mod 256 but differ by 1 or 2 in i / 251, so their bytes differ.
std::vector<uint8_t> pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

// 300000 bytes come back as 131072 + 131072 + 37856, even though the buffer offered is twice
// FIFOSTREAM_BUF_LEN, so one read never joins two pieces.
TEST(FifoStreamTest, LargeWriteComesBackAsWholeChunksInOrder) {
    FifoStream fifo;
    const std::vector<uint8_t> written = pattern(300000);
    ASSERT_TRUE(fifo.Write(written.data(), written.size()));
    // Closing before reading lets the final read return 0 instead of waiting for more data.
    fifo.Close();
    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN * 2);
    std::vector<uint8_t> read;
    for (int expected : {131072, 131072, 37856}) {
        ASSERT_EQ(expected, fifo.Read(buffer.data(), static_cast<int>(buffer.size())));
        read.insert(read.end(), buffer.begin(), buffer.begin() + expected);
    }
    EXPECT_EQ(written, read);
    // A drained, closed stream reports its end as 0, and a write after Close is refused.
    EXPECT_EQ(0, fifo.Read(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_FALSE(fifo.Write(written.data(), 1));
}

// Both bad reads return -1 and log the assertion text without consuming the queued 10-byte chunk.
TEST(FifoStreamTest, ShortOrNullBufferFailsWithItsAssertion) {
    struct Case {
        bool nullBuffer;
        int size;
        const char* assertion;
    };
    for (const Case& c : {Case{false, FIFOSTREAM_BUF_LEN - 1, "bufferSize >= FIFOSTREAM_BUF_LEN"},
                          Case{true, FIFOSTREAM_BUF_LEN, "data"}}) {
        // A fresh capture for each case, so the second case cannot pass on the first case's
        // message.
        LogCapture log;
        FifoStream fifo;
        ASSERT_TRUE(fifo.Write(pattern(10).data(), 10));
        std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
        EXPECT_EQ(-1, fifo.Read(c.nullBuffer ? nullptr : buffer.data(), c.size));
        EXPECT_TRUE(log.Has(LogCapture::Assertion(c.assertion))) << c.assertion;
        // The chunk is still there for a proper read.
        EXPECT_EQ(10, fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN));
    }
}

// A zero length and a null pointer are both refused; the read after Close returns 0 at once, which
// shows nothing was queued.
TEST(FifoStreamTest, EmptyWritesAreRefusedAndQueueNothing) {
    FifoStream fifo;
    uint8_t byte = 1;
    EXPECT_FALSE(fifo.Write(&byte, 0));
    EXPECT_FALSE(fifo.Write(nullptr, 5));
    fifo.Close();
    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
    EXPECT_EQ(0, fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN));
}

TEST(FifoStreamTest, CloseWakesAWaitingReaderWithTheEnd) {
    FifoStream fifo;
    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
    // Starts at -2 so that a 0 can only come from Read.
    int result = -2;
    std::thread reader([&] { result = fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN); });
    // The pause gives the reader time to block on the empty stream before Close wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fifo.Close();
    reader.join();
    EXPECT_EQ(0, result);
    uint8_t byte = 1;
    EXPECT_FALSE(fifo.Write(&byte, 1));
}

TEST(FifoStreamTest, ErrorCloseGivesTheQueuedChunksThenFailure) {
    FifoStream fifo;
    ASSERT_TRUE(fifo.Write(pattern(100).data(), 100));
    // After an error close the queued 100 bytes are still delivered first; then every read fails,
    // not just the first.
    fifo.CloseWithError();
    fifo.Close(); // the first close decides how the stream ended
    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
    EXPECT_EQ(100, fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN));
    EXPECT_EQ(-1, fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN));
    EXPECT_EQ(-1, fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN));
}

// The writer waits at the bound until a read makes room, and a waiting
// writer fails at once when the stream is closed with an error.
TEST(FifoStreamTest, WriterWaitsAtTheBoundResumesOnReadAndFailsOnAbort) {
    FifoStream fifo;
    const std::vector<uint8_t> chunk = pattern(FIFOSTREAM_BUF_LEN);
    // The number of whole chunks that fit under the bound; after this many writes the next write
    // has to wait.
    const size_t fill = FifoStream::kMaxQueuedBytes / chunk.size();
    for (size_t i = 0; i < fill; ++i)
        ASSERT_TRUE(fifo.Write(chunk.data(), chunk.size()));
    std::atomic<int> state{0}; // 0 waiting, 1 written, 2 refused
    std::thread writer([&] { state = fifo.Write(chunk.data(), chunk.size()) ? 1 : 2; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After 50 ms the extra writer is still blocked, not refused.
    EXPECT_EQ(0, state.load());
    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
    // Reading one chunk frees room for exactly one more, so the waiting write completes with state
    // 1.
    ASSERT_EQ(FIFOSTREAM_BUF_LEN, fifo.Read(buffer.data(), FIFOSTREAM_BUF_LEN));
    writer.join();
    EXPECT_EQ(1, state.load());

    // The queue is full again (one chunk read, one written), so this writer blocks until
    // CloseWithError makes it return false.
    std::thread blocked([&] { state = fifo.Write(chunk.data(), chunk.size()) ? 1 : 2; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fifo.CloseWithError();
    blocked.join();
    EXPECT_EQ(2, state.load());
}

// Create rejects a null out-pointer; the stream reports only the writable capability.
TEST(FifoByteStreamTest, SlotsAnswerAsAWriteOnlyStream) {
    EXPECT_EQ(E_INVALIDARG, FifoByteStream::Create(nullptr));
    ComPtr<IMFByteStream> stream;
    ASSERT_EQ(S_OK, FifoByteStream::Create(stream.Receive()));
    uint32_t capabilities = 0;
    EXPECT_EQ(S_OK, stream->GetCapabilities(&capabilities));
    EXPECT_EQ(MFBYTESTREAM_IS_WRITABLE, capabilities);
    uint64_t value = 0;
    bool end = false;
    struct Slot {
        const char* name;
        HRESULT result;
    };
    // Each call runs once, in list order, while the list is built; every slot answers E_NOTIMPL
    // whatever its arguments, null included.
    for (const Slot& slot : {
             Slot{"GetLength", stream->GetLength(&value)},
             Slot{"SetLength", stream->SetLength(1)},
             Slot{"GetCurrentPosition", stream->GetCurrentPosition(&value)},
             Slot{"SetCurrentPosition", stream->SetCurrentPosition(1)},
             Slot{"IsEndOfStream", stream->IsEndOfStream(&end)},
             Slot{"BeginRead", stream->BeginRead(nullptr, 0, nullptr, nullptr)},
             Slot{"EndRead", stream->EndRead(nullptr, nullptr)},
             Slot{"BeginWrite", stream->BeginWrite(nullptr, 0, nullptr, nullptr)},
             Slot{"EndWrite", stream->EndWrite(nullptr, nullptr)},
             Slot{"Seek", stream->Seek(0, 0, 0, &value)},
             Slot{"Flush", stream->Flush()},
         })
        EXPECT_EQ(E_NOTIMPL, slot.result) << slot.name;
    void* other = nullptr;
    // The stream answers no media-sink interface, and a null out-pointer gets E_POINTER.
    EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(MfIid::MediaSink, &other));
    EXPECT_EQ(E_POINTER, stream->QueryInterface(MfIid::ByteStream, nullptr));
}

// The COM methods pass straight to the FIFO: its refusals become E_FAIL with a log line, and its
// end is S_OK with zero bytes read.
TEST(FifoByteStreamTest, WritesReadsAndCloseGoThroughTheFifo) {
    LogCapture log;
    ComPtr<IMFByteStream> stream;
    ASSERT_EQ(S_OK, FifoByteStream::Create(stream.Receive()));
    const std::vector<uint8_t> bytes = pattern(1000);
    uint32_t written = 0;
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), 1000, &written));
    EXPECT_EQ(1000u, written);
    // A zero-length write is refused by the FIFO, so the stream reports E_FAIL.
    EXPECT_EQ(E_FAIL, stream->Write(bytes.data(), 0, &written));
    EXPECT_TRUE(log.Has("FifoByteStream Write failed"));

    std::vector<uint8_t> buffer(FIFOSTREAM_BUF_LEN);
    uint32_t read = 0;
    // A buffer one byte short fails here as it does in FifoStream::Read.
    EXPECT_EQ(E_FAIL, stream->Read(buffer.data(), FIFOSTREAM_BUF_LEN - 1, &read));
    EXPECT_TRUE(log.Has("FifoByteStream Read failed"));
    ASSERT_EQ(S_OK, stream->Read(buffer.data(), FIFOSTREAM_BUF_LEN, &read));
    EXPECT_EQ(1000u, read);
    EXPECT_EQ(S_OK, stream->Close());
    // After Close the drained stream's end is a successful read of 0 bytes, not an error.
    ASSERT_EQ(S_OK, stream->Read(buffer.data(), FIFOSTREAM_BUF_LEN, &read));
    EXPECT_EQ(0u, read);
}

} // namespace
