// The bytes of an Apple Lossless file as the QuickTime reader and the
// frame reader walk them: big-endian fields read in order, forward skips,
// and one seek back to the media data of a file that stores it before its
// movie header.
//
// Reads past the end deliver what is there. A read of a non-zero length
// that gets no byte at all sets the end flag; any read that comes short
// sets the short-read flag, which the readers take as a damaged file.
// Complaints of the readers go, one line each, to the complaints stream
// (the standard error stream unless the caller chose another).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class ByteSource;

// One complaint line (the line feed added) on `complaints`; none when null.
void printComplaint(FILE* complaints, const char* format, va_list args);

class AlacStream {
public:
    // The source must outlive the stream.
    explicit AlacStream(const ByteSource& source, FILE* complaints = stderr)
        : _source(source), _complaints(complaints) {}

    // Reads up to count bytes at the current position: the number read.
    size_t readBytes(void* target, size_t count);
    // 0 when the field is cut short.
    uint32_t readBigEndian32();
    uint16_t readBigEndian16();
    // Moves forward; past the end of the bytes it is a short read.
    void skipBytes(uint64_t count);
    // Absolute positions, for the recorded media data only.
    uint64_t Position() const { return _position; }
    // Bytes from the position to the end: what a table may claim at most.
    uint64_t Remaining() const;
    [[nodiscard]] bool SeekTo(uint64_t position);

    bool AtEnd() const { return _end; }
    bool CameShort() const { return _short; }
    // Prints one line (the line feed is added) to the complaints stream.
    void Complain(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    const ByteSource& _source;
    FILE* _complaints;
    uint64_t _position = 0;
    bool _end = false;
    bool _short = false;
};
