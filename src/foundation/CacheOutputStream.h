// The stream through which the content cache writes a file's bytes to a
// local player's connection.
//
// Owners keep the concrete stream; nobody deletes one through this
// interface, hence the protected destructor.
#pragma once

#include <cstdint>

class CacheOutputStream {
public:
    CacheOutputStream(const CacheOutputStream&) = delete;
    CacheOutputStream& operator=(const CacheOutputStream&) = delete;

    // Writes all `length` bytes or fails; a failed stream stays failed.
    [[nodiscard]] virtual bool Write(const unsigned char* data, int length) = 0;
    // Closes the stream once; later calls do nothing.
    virtual void Close() = 0;
    virtual bool IsWritable() const = 0;
    virtual bool IsClosed() const = 0;
    // Bytes accepted so far.
    virtual uint32_t GetBytesWritten() const = 0;

protected:
    CacheOutputStream() = default;
    ~CacheOutputStream() = default;
};
