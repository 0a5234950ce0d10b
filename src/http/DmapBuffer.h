// The byte buffer one DMAP answer is written into: tags of a four-character
// code, a 32-bit big-endian length and the value, containers holding their
// child tags. Every tag is written as BeginTag, its value, EndTag, so the
// writers never compute a length themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The 32-bit number of a four-character code, first character first.
constexpr uint32_t DmapCode(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

class DmapBuffer {
public:
    // Room for bytes more without moving what was written: a listing of a
    // whole library is megabytes, and each doubling copies it all.
    void Reserve(size_t bytes) { _bytes.reserve(_bytes.size() + bytes); }
    // Appends the code and room for the length, which EndTag fills in.
    void BeginTag(uint32_t code);
    // Writes the length of the innermost open tag.
    DmapBuffer& EndTag();

    void AppendByte(uint8_t value);
    void AppendUInt16(uint16_t value);
    void AppendUInt32(uint32_t value);
    void AppendBytes(const void* bytes, size_t length);
    void AppendString(std::string_view text);
    void AppendVersion(uint16_t major, uint16_t minor);
    void WriteUInt32At(size_t position, uint32_t value);

    // Whole tags of one value each.
    void AppendByteTag(uint32_t code, uint8_t value);
    void AppendUInt16Tag(uint32_t code, uint16_t value);
    void AppendUInt32Tag(uint32_t code, uint32_t value);
    void AppendStringTag(uint32_t code, std::string_view text);

    struct Bytes {
        const uint8_t* data;
        size_t size;
    };
    // The answer written so far; null and 0 while nothing was written.
    Bytes GetData() const { return {_bytes.empty() ? nullptr : _bytes.data(), _bytes.size()}; }
    // Tags begun and not yet ended.
    size_t OpenTags() const { return _openTags.size(); }

private:
    std::vector<uint8_t> _bytes;
    // Positions of the length fields of the open tags, innermost last.
    std::vector<size_t> _openTags;
};
