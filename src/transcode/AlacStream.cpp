/*
 * Reads a ByteSource through a cursor that never passes its size. Short reads are cut to what
 * remains and recorded in the end and short flags, skips stop at the end, and complaints go
 * through one shared printing helper.
 */
#include "transcode/AlacStream.h"

#include <algorithm>

#include "library/ByteFields.h"
#include "library/ByteSource.h"

size_t AlacStream::readBytes(void* target, size_t count) {
    const uint64_t size = _source.Size();
    // A position at or past the size leaves nothing, so the subtraction cannot wrap.
    const uint64_t available = _position < size ? size - _position : 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, available));
    if (wanted > 0 && !_source.ReadAt(_position, target, wanted)) {
        _short = true;
        _end = true;
        return 0;
    }
    _position += wanted;
    // With 10 bytes left and 16 wanted, 10 are read and only the short flag is set; the end flag
    // needs a read that got no byte.
    if (wanted < count) {
        _short = true;
        if (wanted == 0)
            _end = true;
    }
    return wanted;
}

uint32_t AlacStream::readBigEndian32() {
    unsigned char bytes[4];
    // A cut field still moves the position over the bytes that were there.
    return readBytes(bytes, sizeof bytes) == sizeof bytes ? ::readBigEndian32(bytes) : 0;
}

uint16_t AlacStream::readBigEndian16() {
    unsigned char bytes[2];
    return readBytes(bytes, sizeof bytes) == sizeof bytes ? ::readBigEndian16(bytes) : 0;
}

void AlacStream::skipBytes(uint64_t count) {
    const uint64_t size = _source.Size();
    if (_position > size || count > size - _position) {
        _position = size;
        _short = true;
        _end = true;
        return;
    }
    _position += count;
}

uint64_t AlacStream::Remaining() const {
    const uint64_t size = _source.Size();
    return _position < size ? size - _position : 0;
}

bool AlacStream::SeekTo(uint64_t position) {
    if (position > _source.Size())
        return false;
    _position = position;
    return true;
}

void printComplaint(FILE* complaints, const char* format, va_list args) {
    if (!complaints)
        return;
    std::vfprintf(complaints, format, args);
    std::fputc('\n', complaints);
}

void AlacStream::Complain(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    printComplaint(_complaints, format, args);
    va_end(args);
}
