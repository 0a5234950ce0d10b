// A byte input stream with a read-ahead buffer over an abstract raw read.
//
// Subclasses supply ReadRaw; readers use Read, Prefetch and Skip. Bytes read
// ahead by Prefetch are delivered by Read before anything new is read from
// the source. A failed Prefetch fails the stream for good; a failed raw read
// inside Read does not. A stream belongs to one thread at a time.
#pragma once

#include <memory>

class InputStreamInterface {
public:
    InputStreamInterface() = default;
    virtual ~InputStreamInterface() = default;
    InputStreamInterface(const InputStreamInterface&) = delete;
    InputStreamInterface& operator=(const InputStreamInterface&) = delete;

    // Reads up to `size` bytes from the source: the count, 0 at the end of
    // the stream, -1 on failure.
    [[nodiscard]] virtual int ReadRaw(unsigned char* buffer, int size) = 0;

    // Delivers read-ahead bytes first, then tops up with one raw read.
    // Returns the count (0 at the end of the stream) or -1 on failure. When
    // the raw read fails after read-ahead bytes were copied, those bytes are
    // returned and the failure is reported by the next call.
    [[nodiscard]] int Read(unsigned char* buffer, int size);
    // Makes sure up to `size` bytes are read ahead, with at most one raw
    // read; the source may deliver fewer. False when the stream has failed
    // or fails now.
    [[nodiscard]] bool Prefetch(int size);
    // Reads and discards `size` bytes: the count skipped, fewer at the end of
    // the stream, -1 when a read fails.
    [[nodiscard]] int Skip(int size);

    // Unread bytes in the read-ahead buffer; -1 once the stream has failed.
    int GetPrefetchedCount() const { return _prefetchedCount; }

private:
    int _prefetchedCount = 0;
    int _prefetchOffset = 0;
    std::unique_ptr<unsigned char[]> _prefetchBuffer;
    // A raw read failed after Read had already copied read-ahead bytes.
    bool _pendingReadError = false;
};
