/*
 * Tests the stored-icon archive code at three levels. Bitmap blocks are a counted description
 * followed by counted pixel bytes. Stored icons hold a height, a version and one image pair per
 * state slot. Icon sets are exchanged as sections by id and icon width. Written builds an archive
 * in memory, and ReadBack loads it and turns any archive exception into its cause, so each test
 * checks both the loaded values and the kind of failure. Bad content mostly yields empty blocks or
 * skipped icons, while counts that reach past the data end the load. The last test loads the
 * fuzzer's seed files.
 */
#include "toolkit/commands/IconArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "framework/CMemFile.h"
#include "framework/Exceptions.h"
#include "toolkit/common/PropExchange.h"

namespace {

// Writes little-endian: Put32(bytes, 4, 3) sets bytes 4 to 7 to 03 00 00 00.
void Put32(std::vector<BYTE>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// A description as the bits of a bitmap are read out.
std::vector<BYTE> Description(int width, int height, int bitCount = 32, size_t size = 52, uint32_t imageSize = 0)
{
    // The buffer is zero-filled to `size`. Below 40 bytes no field is written. Otherwise fields go
    // at offsets 0, 4, 8, 12, 14 and 20 and the rest stays zero. A negative width is stored in
    // two's complement, so -4 becomes 0xFFFFFFFC.
    std::vector<BYTE> bytes(size, 0);
    if (size < 40)
        return bytes;
    Put32(bytes, 0, 40);
    Put32(bytes, 4, static_cast<uint32_t>(width));
    Put32(bytes, 8, static_cast<uint32_t>(height));
    bytes[12] = 1;
    bytes[14] = static_cast<BYTE>(bitCount);
    Put32(bytes, 20, imageSize);
    return bytes;
}

WtpBitmapBlock Block(int width, int height, BYTE fill)
{
    WtpBitmapBlock block;
    // The image size and the pixel count are both width × height × 4: a 16 × 16 block holds 1024
    // bytes. The fill value tells blocks apart through FirstByte.
    block.description = Description(width, height, 32, 52, static_cast<uint32_t>(width * height * 4));
    block.pixels.assign(static_cast<size_t>(width) * height * 4, fill);
    return block;
}

std::vector<BYTE> Written(const std::function<void(CArchive&)>& write)
{
    CMemFile file;
    {
        // The archive is closed before the length is read, so the bytes it buffered are in the
        // file.
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// Reads bytes; answers the cause of an archive exception, or 0.
int ReadBack(std::vector<BYTE> bytes, const std::function<void(CArchive&)>& read)
{
    // The bytes are taken by value, so the buffer under CMemFile lives for the whole read. Only
    // archive exceptions are caught; any other exception escapes and fails the test.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        read(ar);
    } catch (CArchiveException* error) {
        const int cause = error->m_cause;
        error->Delete();
        return cause;
    }
    return 0;
}

// Written after each block, so reading it back proves the reader consumed exactly the block's
// bytes, even when it refused their content.
constexpr UINT kMarker = 0x5A5A5A5A;

TEST(IconArchiveTest, BitmapBlocksCheckTheirCountsAndContent) {
    struct Case {
        const char* name;
        std::vector<BYTE> description;
        size_t pixelCount;
        size_t wantPixels; // 0: reads as an empty block
    };
    // A wantPixels of 0 means the block was read in full but refused. The row figures follow from
    // the cases. At 32 bits, 4 × 3 takes 48 bytes. At 4 bits, a 4-pixel row is 2 bytes padded to
    // 4, giving 12. At 8 bits, 5 pixels pad to 8 per row, giving 16. At 1 bit, 3 × 2 gives 4 bytes
    // per row, so 8. Extra pixels beyond the rows (100) are cut to 48, while 47 is too few.
    const Case cases[] = {
        {"valid", Description(4, 3), 48, 48},
        {"no description", {}, 0, 0},
        {"description of 51", Description(4, 3, 32, 51), 48, 0},
        {"description of 53", Description(4, 3, 32, 53), 48, 0},
        {"description of 1064 at 32 bits", Description(4, 3, 32, 1064), 48, 0},
        {"description of 104 at 4 bits", Description(4, 3, 4, 104), 12, 12},
        {"description of 1064 at 8 bits", Description(5, 2, 8, 1064), 16, 16},
        {"1-bit rows padded", Description(3, 2, 1), 8, 8},
        {"unknown depth", Description(4, 3, 12), 48, 0},
        {"more pixels than rows", Description(4, 3), 100, 48},
        {"fewer pixels than rows", Description(4, 3), 47, 0},
        {"no pixels", Description(4, 3), 0, 0},
        {"false image size", Description(4, 3, 32, 52, 0x40000000), 48, 48},
        {"width 0", Description(0, 3), 48, 0},
        {"negative width", Description(-4, 3), 48, 0},
        {"height 0", Description(4, 0), 48, 0},
        {"top-down height", Description(4, -3), 48, 0},
        {"width 1025", Description(1025, 1), 4100, 0},
        {"two planes", [] { auto d = Description(4, 3); d[12] = 2; return d; }(), 48, 0},
        {"run-length compression", [] { auto d = Description(4, 3); d[16] = 1; return d; }(), 48, 0},
        {"more colours than the table", [] { auto d = Description(4, 3, 4, 104); d[32] = 17; return d; }(), 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Written([&](CArchive& ar) {
            // The description count is written even when it is 0. Pixels follow only a non-empty
            // description, as the reader expects.
            ar.WriteCount(c.description.size());
            ar.Write(c.description.data(), static_cast<UINT>(c.description.size()));
            if (!c.description.empty()) {
                const std::vector<BYTE> pixels(c.pixelCount, 0x33);
                ar.WriteCount(pixels.size());
                ar.Write(pixels.data(), static_cast<UINT>(pixels.size()));
            }
            ar << kMarker;
        });
        WtpBitmapBlock block;
        UINT marker = 0;
        // No case throws: bad content gives an empty block, not an exception.
        EXPECT_EQ(0, ReadBack(bytes, [&](CArchive& ar) {
                      block = WtpReadBitmap(ar);
                      ar >> marker;
                  }));
        EXPECT_EQ(kMarker, marker);
        EXPECT_EQ(c.wantPixels, block.pixels.size());
        EXPECT_EQ(c.wantPixels == 0, block.IsEmpty());
        WtpBitmapShape shape;
        if (!block.IsEmpty()) {
            // Only the low three bytes of offset 20 are compared, which covers every expected size
            // here. The "false image size" of 0x40000000 reads back as 48.
            ASSERT_TRUE(WtpBitmapShapeOf(block.description, shape));
            // The stored image size is the rows'.
            EXPECT_EQ(c.wantPixels, static_cast<size_t>(block.description[20] | (block.description[21] << 8) |
                                                         (block.description[22] << 16)));
        }
    }
}

// Each stream claims more bytes than it holds, and each load must end with endOfFile. The cases
// are 1064 description bytes with only 52 present, 48 pixel bytes with 20 present, a count near
// 2^31 with nothing after it, and one lone byte that cuts the count itself.
TEST(IconArchiveTest, CountsPastTheEndStopTheLoad) {
    const auto description = Description(4, 3);
    const std::vector<std::vector<BYTE>> streams = {
        // A description count beyond the stream.
        Written([&](CArchive& ar) { ar.WriteCount(1064); ar.Write(description.data(), 52); }),
        // A pixel count beyond the stream.
        Written([&](CArchive& ar) {
            ar.WriteCount(52);
            ar.Write(description.data(), 52);
            ar.WriteCount(48);
            ar.Write(description.data(), 20);
        }),
        // A 32-bit count.
        Written([&](CArchive& ar) { ar.WriteCount(0x7FFFFFF0u); }),
        // Cut inside the count.
        std::vector<BYTE>{0x34},
    };
    for (const auto& stream : streams)
        EXPECT_EQ(CArchiveException::endOfFile, ReadBack(stream, [](CArchive& ar) { WtpReadBitmap(ar); }));
}

CWtpStoredIcon FullIcon()
{
    // Each block gets its own fill, 1 to 7. Only the disabled and pressed slots get a second
    // block.
    CWtpStoredIcon icon;
    icon.m_nHeight = 16;
    icon.m_images[wtpStoredNormal].first = Block(16, 16, 1);
    icon.m_images[wtpStoredDisabled].first = Block(16, 16, 2);
    icon.m_images[wtpStoredDisabled].second = Block(16, 16, 3);
    icon.m_images[wtpStoredHot].first = Block(16, 16, 4);
    icon.m_images[wtpStoredChecked].first = Block(16, 16, 5);
    icon.m_images[wtpStoredPressed].first = Block(16, 16, 6);
    icon.m_images[wtpStoredPressed].second = Block(16, 16, 7);
    return icon;
}

// An empty block answers 0, so a 0 in the expectations below means the block is empty.
BYTE FirstByte(const WtpBitmapBlock& block) { return block.pixels.empty() ? 0 : block.pixels[0]; }

TEST(IconArchiveTest, IconsRoundTripEveryExplicitImage) {
    CWtpStoredIcon icon = FullIcon();
    const auto bytes = Written([&](CArchive& ar) { icon.Serialize(ar); });
    CWtpStoredIcon loaded;
    EXPECT_EQ(0, ReadBack(bytes, [&](CArchive& ar) { loaded.Serialize(ar); }));
    EXPECT_EQ(16, loaded.m_nHeight);
    // Indexed by slot in the order FullIcon fills them: normal, disabled, hot, checked, pressed.
    // An image with no second block is the one IsAlpha reports.
    const BYTE firsts[] = {1, 2, 4, 5, 6};
    const BYTE seconds[] = {0, 3, 0, 0, 7};
    for (int slot = 0; slot < wtpStoredSlotCount; ++slot) {
        EXPECT_EQ(firsts[slot], FirstByte(loaded.m_images[slot].first)) << slot;
        EXPECT_EQ(seconds[slot], FirstByte(loaded.m_images[slot].second)) << slot;
        EXPECT_EQ(seconds[slot] == 0, loaded.m_images[slot].IsAlpha());
    }
}

TEST(IconArchiveTest, OlderVersionsHoldFewerImages) {
    struct Case {
        UINT version;
        bool checked, pressed;
    };
    // The height and version are written by hand, leaving out the checked and pressed slots the
    // version lacks. Version 7 has neither, 16 adds checked, and 23 adds pressed. Loading over a
    // full icon shows that a missing slot ends up empty rather than keeping its old image.
    for (const Case& c : {Case{7, false, false}, Case{16, true, false}, Case{23, true, true}}) {
        CWtpStoredIcon icon = FullIcon();
        const auto bytes = Written([&](CArchive& ar) {
            ar << icon.m_nHeight << c.version;
            for (int slot = 0; slot < wtpStoredSlotCount; ++slot)
                if ((slot != wtpStoredChecked || c.checked) && (slot != wtpStoredPressed || c.pressed))
                    WtpSerializeImage(ar, icon.m_images[slot]);
        });
        CWtpStoredIcon loaded = FullIcon();
        EXPECT_EQ(0, ReadBack(bytes, [&](CArchive& ar) { loaded.Serialize(ar); }));
        EXPECT_EQ(c.checked, !loaded.m_images[wtpStoredChecked].IsEmpty()) << c.version;
        EXPECT_EQ(c.pressed, !loaded.m_images[wtpStoredPressed].IsEmpty()) << c.version;
        EXPECT_FALSE(loaded.m_images[wtpStoredHot].IsEmpty());
    }
}

TEST(IconArchiveTest, AMaskWithoutAColourBitmapIsDropped) {
    WtpStoredImage image;
    image.second = Block(2, 2, 9);
    const auto bytes = Written([&](CArchive& ar) {
        // The first block is empty and the second is a mask. The loaded image becomes empty and
        // the mask is dropped, even though `loaded` held a colour block before.
        WtpWriteBitmap(ar, WtpBitmapBlock());
        WtpWriteBitmap(ar, image.second);
    });
    WtpStoredImage loaded;
    loaded.first = Block(2, 2, 1);
    EXPECT_EQ(0, ReadBack(bytes, [&](CArchive& ar) { WtpSerializeImage(ar, loaded); }));
    EXPECT_TRUE(loaded.IsEmpty());
    EXPECT_TRUE(loaded.second.IsEmpty());
}

std::vector<BYTE> StoredSets(WtpStoredIconSets& sets)
{
    return Written([&](CArchive& ar) {
        CWtpPropExchangeArchive exchange(ar);
        WtpExchangeIconSets(&exchange, sets);
    });
}

int LoadSets(const std::vector<BYTE>& bytes, WtpStoredIconSets& sets)
{
    return ReadBack(bytes, [&](CArchive& ar) {
        CWtpPropExchangeArchive exchange(ar);
        WtpExchangeIconSets(&exchange, sets);
    });
}

// The map starts with id 99, which is gone after loading, so loading replaces the sets rather than
// merging them. Id 0xFFFFFFFF and an icon with no images both come back.
TEST(IconArchiveTest, IconSetsRoundTripByIdAndWidth) {
    WtpStoredIconSets sets;
    sets[7][16] = FullIcon();
    sets[7][24].m_images[wtpStoredNormal].first = Block(24, 24, 8);
    sets[7][24].m_nHeight = 24;
    sets[0xFFFFFFFFu][32] = CWtpStoredIcon();
    const auto bytes = StoredSets(sets);
    WtpStoredIconSets loaded;
    loaded[99][16] = FullIcon();
    EXPECT_EQ(0, LoadSets(bytes, loaded));
    ASSERT_EQ(2u, loaded.size());
    ASSERT_EQ(2u, loaded[7].size());
    EXPECT_EQ(24, loaded[7][24].m_nHeight);
    EXPECT_EQ(8, FirstByte(loaded[7][24].m_images[wtpStoredNormal].first));
    EXPECT_EQ(7, FirstByte(loaded[7][16].m_images[wtpStoredPressed].second));
    ASSERT_EQ(1u, loaded[0xFFFFFFFFu].size());
    EXPECT_TRUE(loaded[0xFFFFFFFFu][32].m_images[wtpStoredNormal].IsEmpty());
}

// Sets written section by section, so that a test can spoil one.
std::vector<BYTE> HandWrittenSets(const std::function<void(CWtpPropExchange*)>& secondSet)
{
    // The enumerator is asked for two positions. The first section is a complete set with id 1;
    // the second gets id 2, and the callback writes the rest of it.
    return Written([&](CArchive& ar) {
        CWtpPropExchangeArchive exchange(ar);
        CWtpPropExchangeEnumerator sets(&exchange, u"IconSet");
        UINT position = sets.GetPosition(2);
        CWtpPropExchangeSection first(sets.GetNext(position));
        int id = 1;
        PX_LongNoDefault(first.Get(), u"Id", id);
        WtpStoredIconSet icons;
        icons[16] = FullIcon();
        WtpExchangeIconSet(first.Get(), icons);
        CWtpPropExchangeSection second(sets.GetNext(position));
        id = 2;
        PX_LongNoDefault(second.Get(), u"Id", id);
        secondSet(second.Get());
    });
}

// This check sum differs from the spelling the next test uses successfully. The load fails with
// badClass, yet set 1, read before the bad section, stays loaded.
TEST(IconArchiveTest, AWrongCheckSumKeepsTheSetsLoadedBeforeIt) {
    const auto bytes = HandWrittenSets([](CWtpPropExchange* section) {
        CString checkSum = u"CWtpImageManagerIcon";
        PX_String(section, u"CheckSum", checkSum, u"");
    });
    WtpStoredIconSets loaded;
    EXPECT_EQ(CArchiveException::badClass, LoadSets(bytes, loaded));
    ASSERT_EQ(1u, loaded.count(1));
    EXPECT_EQ(1u, loaded[1].size());
    EXPECT_EQ(0u, loaded.count(2));
}

TEST(IconArchiveTest, IconsOfNoWidthOrNegativeHeightAreReadAndRefused) {
    const auto bytes = HandWrittenSets([](CWtpPropExchange* section) {
        CString checkSum = u"CWtpImageManagerIcons";
        PX_String(section, u"CheckSum", checkSum, u"");
        CWtpPropExchangeEnumerator icons(section, u"Icon");
        // Four icons are written. Width 0, width -16 and height -1 are each read through and then
        // refused, so the stream stays in step and only the 24-wide icon is kept.
        UINT position = icons.GetPosition(4);
        const int widths[] = {0, -16, 16, 24};
        const int heights[] = {16, 16, -1, 24};
        for (int i = 0; position; ++i) {
            CWtpPropExchangeSection icon(icons.GetNext(position));
            int width = widths[i];
            PX_LongNoDefault(icon.Get(), u"Width", width);
            CWtpStoredIcon stored = FullIcon();
            stored.m_nHeight = heights[i];
            PX_Serialize(icon.Get(), u"Data", &stored);
        }
    });
    WtpStoredIconSets loaded;
    EXPECT_EQ(0, LoadSets(bytes, loaded));
    ASSERT_EQ(1u, loaded[2].size());
    EXPECT_EQ(24, loaded[2][24].m_nHeight);
}

TEST(IconArchiveTest, AnIconCutShortEndsTheLoad) {
    WtpStoredIconSets sets;
    sets[3][16] = FullIcon();
    auto bytes = StoredSets(sets);
    // Cutting the last 10 bytes leaves an icon incomplete, which ends the load with endOfFile.
    bytes.resize(bytes.size() - 10);
    WtpStoredIconSets loaded;
    EXPECT_EQ(CArchiveException::endOfFile, LoadSets(bytes, loaded));
}

} // namespace

namespace {

std::vector<BYTE> SeedBytes(const char* name)
{
    std::vector<BYTE> bytes;
    // TPN_ICON_FUZZ_SEEDS names the seed directory. A file that cannot be opened gives an empty
    // vector, which the test's ASSERT reports.
    const std::string path = std::string(TPN_ICON_FUZZ_SEEDS) + "/" + name;
    FILE* stream = fopen(path.c_str(), "rb");
    if (!stream)
        return bytes;
    int c;
    while ((c = fgetc(stream)) != EOF)
        bytes.push_back(static_cast<BYTE>(c));
    fclose(stream);
    return bytes;
}

// The fuzz seeds are stored sets as the manager writes them.
TEST(IconArchiveTest, FuzzSeedsAreStoredSetsOfBothVersions) {
    for (const char* name : {"sets-version-23.bin", "sets-version-7.bin"}) {
        SCOPED_TRACE(name);
        const auto bytes = SeedBytes(name);
        ASSERT_FALSE(bytes.empty());
        WtpStoredIconSets loaded;
        EXPECT_EQ(0, LoadSets(bytes, loaded));
        ASSERT_EQ(2u, loaded[1].size());
        EXPECT_EQ(1u, loaded[2].size());
        const bool newer = std::string(name).find("23") != std::string::npos;
        // Only the version-23 seed keeps the pressed image of set 2's 8-wide icon.
        EXPECT_EQ(newer, !loaded[2][8].m_images[wtpStoredPressed].IsEmpty());
        EXPECT_FALSE(loaded[1][16].m_images[wtpStoredDisabled].IsAlpha());
        EXPECT_TRUE(loaded[1][16].m_images[wtpStoredNormal].IsAlpha());
    }
}

} // namespace
