/*
 * Implements a fixed-size byte ring as a read offset and a data count, with the write position
 * derived from the two. Write and Read each copy in at most two contiguous pieces, one up to the
 * buffer's end and one from its start. Read advances through Discard, so that offset wrap is
 * handled in one place.
 */
#include "transport/CircularBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/TpnLog.h"

CircularBuffer::CircularBuffer(int bufferSize)
    : _buffer(std::make_unique<unsigned char[]>(bufferSize)), _bufferSize(bufferSize) {}

int CircularBuffer::GetContiguousDataBufferSize() const {
    // For example, with size 8, offset 6 and 4 bytes stored, the data wraps and only 2 bytes are
    // readable before the buffer's end.
    return _readOffset + _dataSize <= _bufferSize ? _dataSize : _bufferSize - _readOffset;
}

int CircularBuffer::GetContiguousFreeBufferSize() const {
    // Data ends before the buffer's end, so the free run reaches the end. For example, size 8,
    // offset 2 and 3 stored leave 3 bytes free up to index 8.
    if (_readOffset + _dataSize < _bufferSize)
        return _bufferSize - _readOffset - _dataSize;
    // The data reaches the end (or wraps): free space runs from the write
    // position up to the read position.
    return _readOffset - WritePosition();
}

int CircularBuffer::Write(const unsigned char* data, int size) {
    int written = 0;
    // At most two passes: the first fills up to the buffer's end and the second starts at index 0.
    // For example, size 8, offset 6 and 1 stored take 1 byte at index 7, then up to 6 bytes from
    // 0.
    while (written < size && GetFreeSize() > 0) {
        const int dataSize = std::min(size - written, GetContiguousFreeBufferSize());
        TPN_ASSERT(dataSize <= GetContiguousFreeBufferSize());
        std::memcpy(_buffer.get() + WritePosition(), data + written, dataSize);
        _dataSize += dataSize;
        TPN_ASSERT(_dataSize <= _bufferSize);
        written += dataSize;
    }
    return written;
}

int CircularBuffer::Read(unsigned char* buffer, int size) {
    int read = 0;
    while (read < size && _dataSize > 0) {
        const int n = std::min(size - read, GetContiguousDataBufferSize());
        std::memcpy(buffer + read, _buffer.get() + _readOffset, n);
        // Advances and wraps the read offset, so the next pass copies from index 0.
        Discard(n);
        read += n;
    }
    return read;
}

void CircularBuffer::Discard(int sizeToDiscard) {
    TPN_ASSERT(sizeToDiscard <= GetContiguousDataBufferSize());
    TPN_ASSERT(sizeToDiscard <= _dataSize);
    // Clamped to the contiguous run, so one call never drops data past the buffer's end.
    sizeToDiscard = std::min(sizeToDiscard, GetContiguousDataBufferSize());
    _dataSize -= sizeToDiscard;
    // The modulo returns the offset to 0 when the discarded run ends exactly at the buffer's end.
    _readOffset = (_readOffset + sizeToDiscard) % _bufferSize;
}
