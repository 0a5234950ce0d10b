/*
 * Reads image headers from raw bytes, checking every read against the size. It covers the PNG
 * signature, the bit count at offset 14 of an info header, and the layout of a 32-bit bitmap whose
 * pixel bytes must fit after the 40-byte header.
 */
#include "toolkit/drawing/ImageHeaders.h"

#include <cstring>

namespace {

constexpr size_t kInfoHeaderSize = 40;

// The header's fields are little-endian at fixed offsets.
int32_t ReadInt32(const uint8_t* data) {
    // The value is built byte by byte, so it does not depend on the host's byte order or on
    // alignment.
    return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

}  // namespace

bool WtpHasPngSignature(const uint8_t* data, size_t size) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G'};
    return data && size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

int WtpBitmapHeaderBitCount(const uint8_t* data, size_t size) {
    if (!data || size < kInfoHeaderSize)
        return 0;
    // Offset 14 of the info header holds the 16-bit bit count, read little-endian.
    return data[14] | data[15] << 8;
}

bool WtpReadAlphaBitmapLayout(const uint8_t* data, size_t size, WtpAlphaBitmapLayout& layout) {
    if (WtpBitmapHeaderBitCount(data, size) != 32)
        return false;
    const int32_t width = ReadInt32(data + 4);
    const int32_t height = ReadInt32(data + 8);
    if (width <= 0 || height <= 0)
        return false;
    // Both factors are below 2^31, so the product of the three fits 64 bits.
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    // size is at least 40 here, because the bit-count check passed, so the subtraction cannot
    // wrap.
    if (pixelBytes > size - kInfoHeaderSize)
        return false;
    layout.width = width;
    layout.height = height;
    layout.pixelBytes = static_cast<size_t>(pixelBytes);
    return true;
}
