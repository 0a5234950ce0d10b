// The ring buffer that holds a relay stream's received bytes until the
// application reads them. Not thread-safe: the stream's receive mutex
// guards it.
#pragma once

#include <memory>

class CircularBuffer {
public:
    explicit CircularBuffer(int bufferSize);

    int GetBufferSize() const { return _bufferSize; }
    int GetDataSize() const { return _dataSize; }
    int GetFreeSize() const { return _bufferSize - _dataSize; }
    // Bytes readable at the read position without wrapping.
    int GetContiguousDataBufferSize() const;
    // Bytes writable at the write position without wrapping.
    int GetContiguousFreeBufferSize() const;

    // Appends min(size, free space) bytes, across the wrap when needed;
    // returns the count.
    int Write(const unsigned char* data, int size);
    // Moves min(size, buffered) bytes out, across the wrap when needed;
    // returns the count.
    int Read(unsigned char* buffer, int size);
    // Drops `sizeToDiscard` bytes of contiguous data at the read position.
    void Discard(int sizeToDiscard);

private:
    int WritePosition() const { return (_readOffset + _dataSize) % _bufferSize; }

    std::unique_ptr<unsigned char[]> _buffer;
    const int _bufferSize;
    int _readOffset = 0;
    int _dataSize = 0;
};
