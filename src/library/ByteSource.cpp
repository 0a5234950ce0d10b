/*
 * Reads bytes at an offset from a file descriptor or from a caller-owned buffer. Both check offset
 * and count against the size recorded at construction before touching any byte, so a read past it
 * fails whole.
 */
#include "library/ByteSource.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/TpnFilePath.h"

// Directories, pipes and other non-regular files are refused, and their descriptor is closed. The
// size is taken here once.
std::unique_ptr<FileByteSource> FileByteSource::Open(const TpnFilePath& path) {
    const int descriptor = openFileDescriptor(path);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileByteSource>(new FileByteSource(descriptor, static_cast<uint64_t>(status.st_size)));
}

// Copies are deleted, so each descriptor is closed exactly once.
FileByteSource::~FileByteSource() { close(_descriptor); }

bool FileByteSource::ReadAt(uint64_t offset, void* target, size_t count) const {
    // Compares against _size - offset, which cannot wrap once offset <= _size, instead of adding.
    if (offset > _size || count > _size - offset)
        return false;
    auto* cursor = static_cast<unsigned char*>(target);
    while (count > 0) {
        // Short reads continue from where they stopped. EINTR is retried. A 0 (end of file, for a
        // file shrunk since Open) or another error fails the read.
        const ssize_t got = pread(_descriptor, cursor, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        cursor += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}

bool MemoryByteSource::ReadAt(uint64_t offset, void* target, size_t count) const {
    if (offset > _size || count > _size - offset)
        return false;
    // An empty read never reaches memcpy, so a null pointer with count 0 is not passed to it.
    if (count > 0)
        std::memcpy(target, _data + offset, count);
    return true;
}
