// Fixed-size integer fields of the media containers, read from unaligned
// bytes: MPEG-4 atoms are big-endian, ASF objects little-endian.
#pragma once

#include <cstdint>

// bytes[0] is the most significant: {0x12, 0x34} gives 0x1234.
inline uint16_t readBigEndian16(const unsigned char* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// The first three bytes are widened before shifting so the shift by 24 works in 32 unsigned bits.
inline uint32_t readBigEndian32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

inline uint64_t readBigEndian64(const unsigned char* bytes) {
    return (uint64_t{readBigEndian32(bytes)} << 32) | readBigEndian32(bytes + 4);
}

// bytes[0] is the least significant: {0x34, 0x12} gives 0x1234.
inline uint16_t readLittleEndian16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t readLittleEndian32(const unsigned char* bytes) {
    return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

inline uint64_t readLittleEndian64(const unsigned char* bytes) {
    // The first four bytes give the low half and the next four the high half.
    return readLittleEndian32(bytes) | (uint64_t{readLittleEndian32(bytes + 4)} << 32);
}
