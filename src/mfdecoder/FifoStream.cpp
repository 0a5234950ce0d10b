/*
 * Queues byte chunks under one mutex with two condition variables: writers wait on _writable for
 * room and the reader waits on _readable for a chunk. Each side wakes the other after changing the
 * queue. Closing wakes both sides and records whether the end was clean.
 */
#include "mfdecoder/FifoStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/TpnLog.h"

// Destruction closes cleanly, waking any thread still waiting.
FifoStream::~FifoStream() { Close(); }

bool FifoStream::Write(const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0)
        return false;
    std::unique_lock lock(_mutex);
    // The whole write waits for room, then goes in at once: its chunks stay
    // together and in order.
    _writable.wait(lock, [this] { return _closed || _queuedBytes < kMaxQueuedBytes; });
    if (_closed)
        return false;
    // Only the wait is bounded, so one write can push the queue past the limit. A 300000-byte
    // write is queued as chunks of 131072, 131072 and 37856 bytes.
    for (size_t done = 0; done < length;) {
        const size_t size = std::min(length - done, static_cast<size_t>(FIFOSTREAM_BUF_LEN));
        _chunks.emplace_back(bytes + done, bytes + done + size);
        done += size;
    }
    _queuedBytes += length;
    _readable.notify_one();
    return true;
}

int FifoStream::Read(uint8_t* data, int bufferSize) {
    // A chunk can be FIFOSTREAM_BUF_LEN (131072) bytes long, so a smaller buffer is refused.
    if (bufferSize < FIFOSTREAM_BUF_LEN) {
        TPN_ASSERT(bufferSize >= FIFOSTREAM_BUF_LEN);
        return -1;
    }
    if (!data) {
        TPN_ASSERT(data);
        return -1;
    }
    std::unique_lock lock(_mutex);
    _readable.wait(lock, [this] { return _closed || !_chunks.empty(); });
    // Queued chunks are still handed out after a close; only an empty, closed queue gives 0 or -1.
    if (_chunks.empty())
        return _failed ? -1 : 0;
    const std::vector<uint8_t>& chunk = _chunks.front();
    const int length = static_cast<int>(chunk.size());
    std::memcpy(data, chunk.data(), chunk.size());
    _queuedBytes -= chunk.size();
    _chunks.pop_front();
    // notify_all, since several writers may be waiting for room.
    _writable.notify_all();
    return length;
}

void FifoStream::Close() {
    std::lock_guard lock(_mutex);
    closeLocked(false);
}

void FifoStream::CloseWithError() {
    std::lock_guard lock(_mutex);
    closeLocked(true);
}

bool FifoStream::IsClosed() const {
    std::lock_guard lock(_mutex);
    return _closed;
}

// The first close decides how the stream ended.
void FifoStream::closeLocked(bool failed) {
    if (!_closed)
        _failed = failed;
    _closed = true;
    _readable.notify_all();
    _writable.notify_all();
}
