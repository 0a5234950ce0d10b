/*
 * Checks the byte layout of the frame header and of a window-update entry, and CircularBuffer's
 * size arithmetic. The buffer checks place the read position and the data length around the wrap
 * at 65536 and check contiguous and total sizes.
 */
#include <gtest/gtest.h>

#include "transport/CircularBuffer.h"
#include "transport/SppTcpFrame.h"

namespace {

TEST(SppTcpFrame, HeaderBytesAreLengthVersionTypeFlagsStream) {
    unsigned char bytes[FRAME_HEADER_SIZE];
    TpnFrameHeader::Make(FRAME_TYPE_DATA, FRAME_FLAG_OPEN_STREAM, 7, 4096).Encode(bytes);
    // 0x1006 = 4102 is the 4096 payload plus the 6-byte header, so the length field counts the
    // header; the rest is version 1, type 1, flags 4, stream 7.
    const unsigned char expected[] = {0x10, 0x06, 0x01, 0x01, 0x04, 0x07};
    EXPECT_EQ(0, memcmp(bytes, expected, sizeof expected));
    const TpnFrameHeader decoded = TpnFrameHeader::Decode(bytes);
    EXPECT_EQ(decoded._length, 4102);
    EXPECT_EQ(decoded.GetPayloadSize(), 4096);
    EXPECT_EQ(decoded._streamId, 7);
}

TEST(SppTcpFrame, ValidityOfLengthAndVersion) {
    struct Case {
        unsigned char bytes[FRAME_HEADER_SIZE];
        bool valid;
    };
    // Lengths from 6 (header only) to 0x1006 are valid; the only valid version is 1, so 0 and 2
    // fail.
    const Case cases[] = {
        {{0x00, 0x05, 1, 1, 0, 0}, false}, {{0x00, 0x06, 1, 1, 0, 0}, true}, {{0x10, 0x06, 1, 1, 0, 0}, true},
        {{0x10, 0x07, 1, 1, 0, 0}, false}, {{0x00, 0x06, 2, 1, 0, 0}, false}, {{0x00, 0x06, 0, 1, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TpnFrameHeader::Decode(c.bytes).IsValid(), c.valid) << int(c.bytes[1]) << " v" << int(c.bytes[2]);
}

TEST(SppTcpFrame, WindowUpdateEntryIsSixBytesWithBigEndianIncrement) {
    const TpnFrameWindowUpdateEntry entry = TpnFrameWindowUpdateEntry::Make(3, 0x01020304);
    // The first two bytes hold stream 3 as 0x03 0x00, and the increment follows in big-endian
    // order.
    const unsigned char expected[] = {0x03, 0x00, 0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(sizeof entry, sizeof expected);
    EXPECT_EQ(0, memcmp(&entry, expected, sizeof expected));
    EXPECT_EQ(entry.GetWindowIncrement(), 0x01020304u);
}

constexpr int kSize = 65536;

// Writes and reads `pattern` bytes so that the buffer ends at `readOffset`
// with `dataSize` bytes held.
void position(CircularBuffer& buffer, int readOffset, int dataSize) {
    // kSize bytes of scratch cover any readOffset or dataSize the cases use.
    std::vector<unsigned char> scratch(kSize);
    ASSERT_EQ(buffer.Write(scratch.data(), readOffset), readOffset);
    ASSERT_EQ(buffer.Read(scratch.data(), readOffset), readOffset);
    ASSERT_EQ(buffer.Write(scratch.data(), dataSize), dataSize);
}

TEST(CircularBuffer, ContiguousSizesAroundTheWrap) {
    struct Case {
        int readOffset, dataSize, contiguousData, contiguousFree;
    };
    // For {60000, 10000}: 5536 bytes run to the end and 4464 wrap, so contiguous data is 5536 and
    // contiguous free runs from 4464 up to 60000, i.e. 55536.
    const Case cases[] = {
        {0, 0, 0, kSize},              // empty
        {0, kSize, kSize, 0},          // full
        {100, 200, 200, kSize - 300},  // data in the middle: free up to the end
        {60000, 5536, 5536, 60000},    // data ends at the end: write position 0
        {60000, 10000, 5536, 55536},   // data wraps: free up to the read position
        {60000, kSize, 5536, 0},       // full across the wrap
    };
    for (const Case& c : cases) {
        CircularBuffer buffer(kSize);
        position(buffer, c.readOffset, c.dataSize);
        EXPECT_EQ(buffer.GetContiguousDataBufferSize(), c.contiguousData) << c.readOffset << "+" << c.dataSize;
        EXPECT_EQ(buffer.GetContiguousFreeBufferSize(), c.contiguousFree) << c.readOffset << "+" << c.dataSize;
        EXPECT_EQ(buffer.GetFreeSize(), kSize - c.dataSize);
    }
}

TEST(CircularBuffer, BytesWrittenAcrossTheWrapComeBackInOrder) {
    CircularBuffer buffer(kSize);
    position(buffer, 63000, 0);
    std::vector<unsigned char> in(5000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(buffer.Write(in.data(), 5000), 5000);
    // The first 2536 bytes sit before the end and the other 2464 wrap to the start.
    EXPECT_EQ(buffer.GetContiguousDataBufferSize(), 2536);
    std::vector<unsigned char> out(6000);
    // Read returns only the 5000 bytes held, not the 6000 asked for.
    EXPECT_EQ(buffer.Read(out.data(), 6000), 5000);
    out.resize(5000);
    EXPECT_EQ(out, in);
    EXPECT_EQ(buffer.GetDataSize(), 0);
}

TEST(CircularBuffer, WriteStopsAtTheFreeSpace) {
    CircularBuffer buffer(kSize);
    // With 65436 bytes held, exactly 100 are free, so the 500-byte Write stores 100 and a later
    // 1-byte Write stores none.
    position(buffer, 10, kSize - 100);
    std::vector<unsigned char> in(500, 0xab);
    EXPECT_EQ(buffer.Write(in.data(), 500), 100);
    EXPECT_EQ(buffer.GetFreeSize(), 0);
    EXPECT_EQ(buffer.Write(in.data(), 1), 0);
}

} // namespace
