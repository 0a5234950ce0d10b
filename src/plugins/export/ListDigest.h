// The fingerprint of a library listing: CRC-16/CCITT-FALSE over the UTF-16LE
// bytes of every non-empty name, the register carried from one name to the
// next, plus a 64-bit FNV-1a over the same bytes. The CRC is the listing's
// historical checksum; the FNV value catches the changes a 16-bit CRC
// cannot tell apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace library_export {

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, unreflected, no
// final XOR) of bytes, continuing from crc.
[[nodiscard]] uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t size);

class ListDigest {
public:
    // Adds one name of length UTF-16 units (nothing for an empty name).
    void AddName(const char16_t* name, size_t length);

    [[nodiscard]] uint16_t Crc() const { return _crc; }
    [[nodiscard]] uint64_t Fnv() const { return _fnv; }
    bool operator==(const ListDigest&) const = default;

private:
    uint16_t _crc = 0xFFFF;
    uint64_t _fnv = 0xcbf29ce484222325ULL;
};

}  // namespace library_export
