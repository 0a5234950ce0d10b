/*
 * Replaces a file in steps: Open, any number of Appends, then Commit. Open creates or truncates
 * the temporary file, and Append fills an 8 KiB buffer that flush writes out when it is full.
 * Commit flushes, syncs, closes and renames. Any failure goes through abandon, which closes and
 * unlinks the temporary file. Calls made after a failure find no descriptor and return false.
 */
#include "plugins/export/ReplacementFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace library_export {

ReplacementFile::ReplacementFile(std::string target) : _target(std::move(target)), _temporary(_target + ".tmp") {}

ReplacementFile::~ReplacementFile()
{
    abandon();
}

bool ReplacementFile::Open()
{
    // Opening again discards any unfinished earlier attempt.
    abandon();
    _descriptor = ::open(_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return _descriptor >= 0;
}

bool ReplacementFile::Append(const char* bytes, size_t size)
{
    if (_descriptor < 0)
        return false;
    while (size > 0) {
        // Flushes only when the buffer is full and bytes remain, so 8192 buffered bytes plus an
        // append of 10 write the 8192 and keep the 10.
        if (_buffered == kBufferSize && !flush())
            return false;
        const size_t room = std::min(size, kBufferSize - _buffered);
        std::memcpy(_buffer + _buffered, bytes, room);
        _buffered += room;
        bytes += room;
        size -= room;
    }
    return true;
}

bool ReplacementFile::Commit()
{
    // The sync comes before the rename, so the target is only ever replaced by data already on
    // disk.
    if (_descriptor < 0 || !flush() || ::fsync(_descriptor) != 0) {
        abandon();
        return false;
    }
    const int descriptor = _descriptor;
    // Cleared before close, so neither abandon nor the destructor closes it a second time.
    _descriptor = -1;
    if (::close(descriptor) != 0 || ::rename(_temporary.c_str(), _target.c_str()) != 0) {
        ::unlink(_temporary.c_str());
        return false;
    }
    return true;
}

bool ReplacementFile::flush()
{
    size_t written = 0;
    while (written < _buffered) {
        const ssize_t result = ::write(_descriptor, _buffer + written, _buffered - written);
        if (result < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin forever.
        if (result <= 0) {
            abandon();
            return false;
        }
        written += static_cast<size_t>(result);
    }
    _buffered = 0;
    return true;
}

void ReplacementFile::abandon()
{
    // Dropped even without a descriptor, so no bytes survive into a later Open.
    _buffered = 0;
    if (_descriptor < 0)
        return;
    ::close(_descriptor);
    _descriptor = -1;
    ::unlink(_temporary.c_str());
}

}  // namespace library_export
