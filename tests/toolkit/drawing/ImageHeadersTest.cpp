/*
 * Checks the byte-level readers for image resources: the PNG signature test, the bit count read
 * from a 40-byte bitmap header, and the check that a 32-bit bitmap's pixels fit inside its
 * resource. BitmapResource builds little-endian headers followed by zeroed pixel bytes. Short
 * inputs are copied to buffers of exactly their length, so any read past the end is caught.
 */
#include "toolkit/drawing/ImageHeaders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the least significant byte first; negative values go through uint32_t, so their
// two's-complement bytes are stored.
void PutInt32(Bytes& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// A bitmap resource: the 40-byte header and pixelBytes bytes after it.
Bytes BitmapResource(int32_t width, int32_t height, int bitCount, size_t pixelBytes) {
    Bytes bytes(40 + pixelBytes);
    PutInt32(bytes, 0, 40);
    PutInt32(bytes, 4, width);
    PutInt32(bytes, 8, height);
    // Offset 12 holds the plane count, 1, and offset 14 holds the low byte of the bit count; every
    // other header field stays zero.
    bytes[12] = 1;
    bytes[14] = static_cast<uint8_t>(bitCount);
    return bytes;
}

// Only the first four bytes are compared. Three bytes are too few, and a null pointer with size 0
// must be rejected without a read.
TEST(ImageHeadersTest, PngSignatureNeedsFourBytes) {
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D};
    EXPECT_TRUE(WtpHasPngSignature(png, 5));
    EXPECT_TRUE(WtpHasPngSignature(png, 4));
    EXPECT_FALSE(WtpHasPngSignature(png, 3));
    EXPECT_FALSE(WtpHasPngSignature(nullptr, 0));
    const uint8_t bmp[] = {'B', 'M', 0, 0};
    EXPECT_FALSE(WtpHasPngSignature(bmp, 4));
}

TEST(ImageHeadersTest, BitCountNeedsTheWholeHeader) {
    const Bytes header = BitmapResource(2, 2, 32, 0);
    EXPECT_EQ(32, WtpBitmapHeaderBitCount(header.data(), header.size()));
    // Heap copies of exactly the short length, so ASan catches a read past it.
    const Bytes shortHeader(header.begin(), header.begin() + 39);
    // Anything under 40 bytes gives 0, even the 15-byte copy that still contains offset 14.
    EXPECT_EQ(0, WtpBitmapHeaderBitCount(shortHeader.data(), shortHeader.size()));
    const Bytes tiny(header.begin(), header.begin() + 15);
    EXPECT_EQ(0, WtpBitmapHeaderBitCount(tiny.data(), tiny.size()));
}

struct LayoutCase {
    const char* name;
    Bytes resource;
    bool accepted;
};

TEST(ImageHeadersTest, AlphaBitmapLayoutMustFitTheResource) {
    // The pixel bytes needed are width x height x 4, so 3 x 2 x 4 = 24: extra bytes are accepted,
    // 23 are not. Only 32 bits per pixel pass, and a width or height of zero or below is rejected.
    const LayoutCase cases[] = {
        {"exact size", BitmapResource(3, 2, 32, 24), true},
        {"larger than needed", BitmapResource(3, 2, 32, 30), true},
        {"one row short", BitmapResource(3, 2, 32, 12), false},
        {"one byte short", BitmapResource(3, 2, 32, 23), false},
        {"24 bits", BitmapResource(3, 2, 24, 24), false},
        {"negative height", BitmapResource(3, -2, 32, 24), false},
        {"negative width", BitmapResource(-3, 2, 32, 24), false},
        {"zero height", BitmapResource(3, 0, 32, 0), false},
        // 0x10000 x 0x10000 x 4 overflows 32 bits to 0.
        {"overflowing product", BitmapResource(0x10000, 0x10000, 32, 16), false},
        {"largest fields", BitmapResource(0x7FFFFFFF, 0x7FFFFFFF, 32, 16), false},
        {"header only", Bytes(BitmapResource(1, 1, 32, 0)), false},
    };
    for (const LayoutCase& c : cases) {
        WtpAlphaBitmapLayout layout;
        EXPECT_EQ(c.accepted, WtpReadAlphaBitmapLayout(c.resource.data(), c.resource.size(), layout)) << c.name;
    }
    const Bytes exact = BitmapResource(3, 2, 32, 24);
    WtpAlphaBitmapLayout layout;
    ASSERT_TRUE(WtpReadAlphaBitmapLayout(exact.data(), exact.size(), layout));
    EXPECT_EQ(3, layout.width);
    EXPECT_EQ(2, layout.height);
    // This is the size computed from the header, not the resource length, which may be larger.
    EXPECT_EQ(24u, layout.pixelBytes);

    const Bytes truncatedHeader(exact.begin(), exact.begin() + 20);
    EXPECT_FALSE(WtpReadAlphaBitmapLayout(truncatedHeader.data(), truncatedHeader.size(), layout));
}

}  // namespace
