// Read-ahead buffer, reads and skips over an abstract raw read.
#include "foundation/InputStreamInterface.h"

#include <algorithm>
#include <cstring>

#include "foundation/TpnLog.h"

namespace {

// Largest piece Skip reads at once.
constexpr int kSkipPieceSize = 65536;

} // namespace

int InputStreamInterface::Read(unsigned char* buffer, int size)
{
    // A negative count marks a stream that Prefetch failed; every later Read fails too.
    if (_prefetchedCount < 0)
        return -1;
    // The failure held back by the previous call is reported once; the call after it reads from
    // the source again.
    if (_pendingReadError) {
        _pendingReadError = false;
        return -1;
    }
    // A size of 0 with a null buffer passes and returns 0 without a raw read, because fromPrefetch
    // 0 equals size 0.
    if (size < 0 || (buffer == nullptr && size > 0))
        return -1;

    const int fromPrefetch = std::min(_prefetchedCount, size);
    if (fromPrefetch > 0) {
        std::memcpy(buffer, _prefetchBuffer.get() + _prefetchOffset, static_cast<size_t>(fromPrefetch));
        _prefetchOffset += fromPrefetch;
        _prefetchedCount -= fromPrefetch;
    }
    // The drained buffer is dropped so the next Prefetch allocates from offset 0.
    if (_prefetchedCount == 0) {
        _prefetchBuffer.reset();
        _prefetchOffset = 0;
    }
    // With 10 bytes read ahead, asking for 4 returns 4, leaves 6 and makes no raw read.
    if (fromPrefetch == size)
        return fromPrefetch;

    const int fromSource = ReadRaw(buffer + fromPrefetch, size - fromPrefetch);
    if (fromSource < 0) {
        // Bytes already taken from the read-ahead buffer are the caller's.
        if (fromPrefetch == 0)
            return -1;
        _pendingReadError = true;
        return fromPrefetch;
    }
    return fromPrefetch + fromSource;
}

bool InputStreamInterface::Prefetch(int size)
{
    if (_prefetchedCount < 0)
        return false;
    if (_prefetchedCount >= size)
        return true;

    // The new buffer starts with the unread bytes and is topped up after them: with 3 unread and
    // size 8, it copies 3 and asks the source for up to 5.
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(size));
    if (_prefetchedCount > 0) {
        TPN_ASSERT(_prefetchBuffer);
        if (_prefetchBuffer)
            std::memcpy(buffer.get(), _prefetchBuffer.get() + _prefetchOffset, static_cast<size_t>(_prefetchedCount));
    }
    _prefetchBuffer = std::move(buffer);
    _prefetchOffset = 0;

    const int arrived = ReadRaw(_prefetchBuffer.get() + _prefetchedCount, size - _prefetchedCount);
    if (arrived < 0) {
        _prefetchBuffer.reset();
        // Unlike in Read, a raw failure here fails the stream for good and drops the unread bytes.
        _prefetchedCount = -1;
        return false;
    }
    _prefetchedCount += arrived;
    return true;
}

int InputStreamInterface::Skip(int size)
{
    if (size <= 0)
        return 0;
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(std::min(size, kSkipPieceSize)));
    int skipped = 0;
    while (skipped < size) {
        // Reading through Read consumes read-ahead bytes before the source and surfaces a
        // held-back failure as -1.
        const int count = Read(piece.get(), std::min(size - skipped, kSkipPieceSize));
        if (count < 0)
            return -1;
        // The end of the stream stops the loop with a shorter count.
        if (count == 0)
            break;
        skipped += count;
    }
    return skipped;
}
