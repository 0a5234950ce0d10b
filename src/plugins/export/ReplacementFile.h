// A file rewritten whole without ever leaving a half-written or missing copy:
// the new contents go to "<target>.tmp" in the same folder and are renamed
// over the target only once all of them reached the disk. A failed or
// abandoned replacement removes the temporary file and leaves the target as
// it was.
#pragma once

#include <cstddef>
#include <string>

namespace library_export {

class ReplacementFile {
public:
    explicit ReplacementFile(std::string target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    [[nodiscard]] bool Open();
    // Buffers bytes, writing the buffer out when it is full.
    [[nodiscard]] bool Append(const char* bytes, size_t size);
    // Writes what is buffered, syncs, and renames the file over the target.
    [[nodiscard]] bool Commit();

    static constexpr size_t kBufferSize = 8192;

private:
    [[nodiscard]] bool flush();
    void abandon();

    std::string _target;
    std::string _temporary;
    int _descriptor = -1;
    size_t _buffered = 0;
    char _buffer[kBufferSize];
};

}  // namespace library_export
