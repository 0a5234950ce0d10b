#include "toolkit/drawing/AlphaPixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Pixels = std::vector<uint32_t>;

struct PremultiplyCase {
    const char* name;
    Pixels source;
    bool usesAlpha;
};

TEST(AlphaPixelsTest, UsesAlphaRule) {
    const PremultiplyCase cases[] = {
        {"all transparent", {0x00FF8040, 0x00102030}, false},
        {"all opaque", {0xFFFF8040, 0xFF102030}, false},
        {"transparent, then opaque", {0x00FF8040, 0xFF102030}, true},
        {"opaque, then only transparent", {0xFFFF8040, 0x00102030, 0x00405060}, false},
        {"a middle alpha", {0xFFFF8040, 0x80102030}, true},
        {"a middle alpha first", {0x01FF8040, 0x00102030}, true},
    };
    for (const PremultiplyCase& c : cases) {
        Pixels target(c.source.size());
        bool usesAlpha = false;
        WtpPremultiplyPixels(c.source.data(), target.data(), c.source.size(), &usesAlpha);
        EXPECT_EQ(c.usesAlpha, usesAlpha) << c.name;
        // A picture whose alpha does not matter keeps its colours.
        if (!c.usesAlpha) {
            EXPECT_EQ(c.source, target) << c.name;
        }
    }
}

TEST(AlphaPixelsTest, PremultipliesTruncatingAndKeepsAlpha) {
    const Pixels source{0x80FF8040, 0x00FFFFFF, 0xFF123456};
    Pixels target(source.size());
    // Without the flag the bytes are always multiplied.
    WtpPremultiplyPixels(source.data(), target.data(), source.size(), nullptr);
    // 255 x 128 / 255 = 128, 128 x 128 / 255 = 64.25, 64 x 128 / 255 = 32.1
    EXPECT_EQ((Pixels{0x80804020, 0x00000000, 0xFF123456}), target);

    // The flag is only ever set: a caller that did not clear it keeps it.
    bool usesAlpha = true;
    const Pixels opaque{0xFF102030};
    WtpPremultiplyPixels(opaque.data(), target.data(), 1, &usesAlpha);
    EXPECT_TRUE(usesAlpha);
}

TEST(AlphaPixelsTest, MirrorReversesEachRow) {
    const Pixels source{1, 2, 3, 4, 5, 6};
    Pixels target(6);
    WtpMirrorPixels(source.data(), target.data(), 3, 2);
    EXPECT_EQ((Pixels{3, 2, 1, 6, 5, 4}), target);
}

TEST(AlphaPixelsTest, SplitDealsRowsOutInOrder) {
    const Pixels source{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Pixels a(4), b(4), c(4);
    uint32_t* parts[] = {a.data(), b.data(), c.data()};
    ASSERT_TRUE(WtpSplitPixels(source.data(), 6, 2, 3, parts));
    EXPECT_EQ((Pixels{1, 2, 7, 8}), a);
    EXPECT_EQ((Pixels{3, 4, 9, 10}), b);
    EXPECT_EQ((Pixels{5, 6, 11, 12}), c);

    Pixels untouched(4, 0xAA);
    uint32_t* four[] = {untouched.data(), untouched.data(), untouched.data(), untouched.data()};
    EXPECT_FALSE(WtpSplitPixels(source.data(), 6, 2, 4, four));
    EXPECT_FALSE(WtpSplitPixels(source.data(), 6, 2, 0, four));
    EXPECT_EQ(Pixels(4, 0xAA), untouched);
}

TEST(AlphaPixelsTest, BlendOverDestinationWithMirroredReads) {
    // Row of two: an opaque premultiplied red, then a half-transparent green.
    const Pixels source{0xFFFF0000, 0x80008000};
    const Pixels destination{0xFF0000FF, 0xFF202020};
    Pixels result(2);

    WtpBlendPixels(source.data(), false, destination.data(), false, result.data(), 2, 1);
    // Green over grey: 0x80 + 0x20 x 127 / 255 = 128 + 15; the others 0x20 x 127 / 255 = 15.
    EXPECT_EQ((Pixels{0xFFFF0000, 0xFF0F8F0F}), result);

    // A mirrored source is read from the other end; so is a mirrored destination.
    WtpBlendPixels(source.data(), true, destination.data(), false, result.data(), 2, 1);
    EXPECT_EQ((Pixels{0xFF00807F, 0xFFFF0000}), result);
    WtpBlendPixels(source.data(), false, destination.data(), true, result.data(), 2, 1);
    EXPECT_EQ((Pixels{0xFFFF0000, 0xFF00807F}), result);
}

}  // namespace
