/*
 * Tests DecodePng on the sample files: the size and pixels for each colour type, refusal of
 * damaged or cut-off files, the optional pixel-count limit, and the hasAlpha flag. A refusal must
 * leave an error text and an emptied image. Pixels are compared as 32-bit words with alpha in the
 * top byte.
 */
#include "host/PngImage.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/SamplePngs.h"

namespace {

// Copies a byte array into a vector so a case can be altered or cut short.
std::vector<uint8_t> Bytes(const uint8_t* data, size_t size) { return {data, data + size}; }

TEST(PngImageTest, DecodesColourTypesIntoDibPixels) {
    struct Case {
        std::vector<uint8_t> file;
        int32_t width, height;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        {Bytes(kPngRgba2x2, sizeof kPngRgba2x2), 2, 2, {std::begin(kPngRgba2x2Pixels), std::end(kPngRgba2x2Pixels)}},
        {Bytes(kPngGrey1x1, sizeof kPngGrey1x1), 1, 1, {0xFF808080}},
    };
    for (const Case& c : cases) {
        PngImage image;
        std::string error;
        ASSERT_TRUE(DecodePng(c.file.data(), c.file.size(), image, error)) << error;
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(c.height, image.height);
        EXPECT_EQ(c.pixels, image.pixels);
    }
}

TEST(PngImageTest, RefusesWhatIsNotACompletePicture) {
    std::vector<uint8_t> badSignature = Bytes(kPngRgba2x2, sizeof kPngRgba2x2);
    // Changing the second byte breaks the PNG signature.
    badSignature[1] = 'X';
    std::vector<uint8_t> badChecksum = Bytes(kPngRgba2x2, sizeof kPngRgba2x2);
    // Flipping every bit of a byte in the compressed rows has to make the decode fail.
    badChecksum[45] ^= 0xFF;  // inside the compressed rows
    const std::vector<uint8_t> cases[] = {
        {},
        badSignature,
        Bytes(kPngRgba2x2, 40),  // cut off inside the image data
        badChecksum,
    };
    for (const auto& file : cases) {
        PngImage image;
        // Width is set to 7 first, so the check below shows a refused decode resets the image to 0
        // instead of keeping old fields.
        image.width = 7;
        std::string error;
        EXPECT_FALSE(DecodePng(file.data(), file.size(), image, error)) << file.size();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(0, image.width);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(PngImageTest, RefusesPicturesAboveThePixelLimit) {
    PngImage image;
    std::string error;
    // The picture has 2 x 2 = 4 pixels. A limit of 3 refuses it with this exact text, and a limit
    // of 4 accepts it, so a count equal to the limit passes.
    EXPECT_FALSE(DecodePng(kPngRgba2x2, sizeof kPngRgba2x2, image, error, 3));
    EXPECT_EQ("picture of 2 x 2 pixels is too large", error);
    EXPECT_TRUE(DecodePng(kPngRgba2x2, sizeof kPngRgba2x2, image, error, 4));
}

struct AlphaFlagCase {
    const char* name;
    std::vector<uint8_t> file;
    bool hasAlpha;
};

TEST(PngImageTest, AlphaFlagFollowsTheFilesTransparency) {
    const AlphaFlagCase cases[] = {
        {"RGBA", Bytes(kPngRgba2x2, sizeof kPngRgba2x2), true},
        {"RGB with tRNS", Bytes(kPngRgbTransparent1x1, sizeof kPngRgbTransparent1x1), true},
        {"RGB", Bytes(kPngRgb1x1, sizeof kPngRgb1x1), false},
        {"palette without tRNS", Bytes(kPngPalette1x1, sizeof kPngPalette1x1), false},
        {"grey", Bytes(kPngGrey1x1, sizeof kPngGrey1x1), false},
    };
    for (const AlphaFlagCase& c : cases) {
        PngImage image;
        std::string error;
        ASSERT_TRUE(DecodePng(c.file.data(), c.file.size(), image, error)) << c.name << ": " << error;
        EXPECT_EQ(c.hasAlpha, image.hasAlpha) << c.name;
    }
    // The transparent colour comes out with alpha 0, the others opaque.
    PngImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(kPngRgbTransparent1x1, sizeof kPngRgbTransparent1x1, image, error));
    // The colour bytes 10 20 30 stay as they are under alpha 0, so colours are not multiplied by
    // alpha.
    EXPECT_EQ(0x00102030u, image.pixels[0]);
    // The same image is decoded into again; a successful decode replaces the earlier pixels.
    ASSERT_TRUE(DecodePng(kPngPalette1x1, sizeof kPngPalette1x1, image, error));
    EXPECT_EQ(0xFF102030u, image.pixels[0]);
}

}  // namespace
