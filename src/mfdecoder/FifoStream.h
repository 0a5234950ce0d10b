// A first-in first-out queue of byte chunks between writers (the sink, on
// work-queue threads) and one reader (the library's caller).
//
// A write waits while kMaxQueuedBytes or more are queued, so that a reader
// slower than the decoder holds the memory at about that bound rather than
// at the length of the file. Close (the end) and CloseWithError (a failure, or a caller giving up)
// wake it; later writes fail. CloseWithError marks an end that is not the
// file's: once the queued chunks are read, Read gives -1 instead of 0.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

inline constexpr int FIFOSTREAM_BUF_LEN = 0x20000;

class FifoStream {
public:
    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    FifoStream() = default;
    ~FifoStream();
    FifoStream(const FifoStream&) = delete;
    FifoStream& operator=(const FifoStream&) = delete;

    [[nodiscard]] bool Write(const uint8_t* bytes, size_t length);
    // The length of the chunk copied into buffer, 0 at the end, -1 on a
    // fault (a short or null buffer, an end by error).
    [[nodiscard]] int Read(uint8_t* data, int bufferSize);
    void Close();
    // Writes fail from now on, a waiting one at once; the reader still gets
    // what is queued, then -1. Also how a caller that gives up stops the
    // writers.
    void CloseWithError();
    bool IsClosed() const;

private:
    void closeLocked(bool failed);

    mutable std::mutex _mutex;
    std::condition_variable _readable;
    std::condition_variable _writable;
    std::deque<std::vector<uint8_t>> _chunks;
    size_t _queuedBytes = 0;
    bool _closed = false;
    bool _failed = false;
};
