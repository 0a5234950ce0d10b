// Random-access bytes of one file or of a buffer in memory.
//
// The container readers walk their structures through this interface, so
// the same code reads a file on disk and the fuzzers' buffers. Every read
// states its offset and length and fails as a whole when the bytes are not
// all there; nothing is read past Size().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TpnFilePath;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies exactly count bytes from offset into target; false (and target
    // undefined) when any of them lies past the end or the read fails.
    [[nodiscard]] virtual bool ReadAt(uint64_t offset, void* target, size_t count) const = 0;
};

// A file opened read-only; its size is taken once, at opening.
class FileByteSource : public ByteSource {
public:
    // nullptr when the file cannot be opened or is not a regular file.
    static std::unique_ptr<FileByteSource> Open(const TpnFilePath& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    uint64_t Size() const override { return _size; }
    [[nodiscard]] bool ReadAt(uint64_t offset, void* target, size_t count) const override;

private:
    FileByteSource(int descriptor, uint64_t size) : _descriptor(descriptor), _size(size) {}
    int _descriptor;
    uint64_t _size;
};

// Bytes owned by the caller, who keeps them alive while the source is used.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const void* data, size_t size) : _data(static_cast<const unsigned char*>(data)), _size(size) {}

    uint64_t Size() const override { return _size; }
    [[nodiscard]] bool ReadAt(uint64_t offset, void* target, size_t count) const override;

private:
    const unsigned char* _data;
    size_t _size;
};
