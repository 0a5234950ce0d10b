// Checks of the first bytes of image resources and files before anything
// reads them. Resource modules and skin libraries can be replaced by the
// user, so a header is trusted only as far as the bytes that hold it: every
// read is checked against the size, and sizes are computed in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// The four bytes every PNG file starts with: 0x89 and "PNG".
bool WtpHasPngSignature(const uint8_t* data, size_t size);

// The bit count of the 40-byte bitmap information header data starts
// with; 0 when fewer than 40 bytes are given.
int WtpBitmapHeaderBitCount(const uint8_t* data, size_t size);

// The picture of a 32-bit bitmap resource: a 40-byte header, then the
// pixels bottom-up.
struct WtpAlphaBitmapLayout {
    int32_t width = 0;
    int32_t height = 0;
    // width x height x 4.
    size_t pixelBytes = 0;
};

// True when data is a 32-bit bitmap of positive width and height whose
// pixels lie wholly within size after the header.
bool WtpReadAlphaBitmapLayout(const uint8_t* data, size_t size, WtpAlphaBitmapLayout& layout);
