/*
 * Writes DMAP into one growing byte vector. BeginTag appends the code and a zero length, and
 * EndTag later patches that length. A stack of placeholder offsets lets tags nest, so each
 * BeginTag needs one EndTag, innermost first, before the bytes are sent. All integers are written
 * big-endian.
 */
#include "http/DmapBuffer.h"

#include "foundation/TpnLog.h"

void DmapBuffer::BeginTag(uint32_t code)
{
    AppendUInt32(code);
    // Recorded after the code, so the offset points at the length field.
    _openTags.push_back(_bytes.size());
    AppendUInt32(0);
}

DmapBuffer& DmapBuffer::EndTag()
{
    TPN_ASSERT(!_openTags.empty());
    // An EndTag with nothing open leaves the buffer unchanged if the assertion returns.
    if (_openTags.empty())
        return *this;
    size_t position = _openTags.back();
    _openTags.pop_back();
    // The length counts only the bytes after the length field. Example: a UInt16 tag at offset 0
    // has its length at 4 and its value at 8 and 9, so the size is 10 and the length is 10 - 4 - 4
    // = 2.
    WriteUInt32At(position, static_cast<uint32_t>(_bytes.size() - position - 4));
    return *this;
}

void DmapBuffer::AppendByte(uint8_t value)
{
    _bytes.push_back(value);
}

void DmapBuffer::AppendUInt16(uint16_t value)
{
    // High byte first: 0x1234 is written as 12 34.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    AppendBytes(bytes, sizeof(bytes));
}

void DmapBuffer::AppendUInt32(uint32_t value)
{
    // Listings of whole libraries write millions of these: one append each.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    AppendBytes(bytes, sizeof(bytes));
}

void DmapBuffer::AppendBytes(const void* bytes, size_t length)
{
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    // One range insert per call instead of a push per byte.
    _bytes.insert(_bytes.end(), first, first + length);
}

void DmapBuffer::AppendString(std::string_view text)
{
    // Raw bytes with no terminator or length prefix; the enclosing tag's length is what bounds the
    // text.
    AppendBytes(text.data(), text.size());
}

// Example: version 3.0 is written as 00 03 00 00.
void DmapBuffer::AppendVersion(uint16_t major, uint16_t minor)
{
    AppendUInt16(major);
    AppendUInt16(minor);
}

void DmapBuffer::WriteUInt32At(size_t position, uint32_t value)
{
    TPN_ASSERT(position + 4 <= _bytes.size());
    // A position without four bytes after it is ignored if the assertion returns.
    if (position + 4 > _bytes.size())
        return;
    // Byte i takes bits 31 - 8i down, so the number is written most significant byte first.
    for (int i = 0; i < 4; ++i)
        _bytes[position + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void DmapBuffer::AppendByteTag(uint32_t code, uint8_t value)
{
    BeginTag(code);
    AppendByte(value);
    EndTag();
}

void DmapBuffer::AppendUInt16Tag(uint32_t code, uint16_t value)
{
    BeginTag(code);
    AppendUInt16(value);
    EndTag();
}

void DmapBuffer::AppendUInt32Tag(uint32_t code, uint32_t value)
{
    BeginTag(code);
    AppendUInt32(value);
    EndTag();
}

void DmapBuffer::AppendStringTag(uint32_t code, std::string_view text)
{
    BeginTag(code);
    AppendString(text);
    EndTag();
}
