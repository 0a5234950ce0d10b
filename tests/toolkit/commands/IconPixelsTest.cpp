/*
 * Checks the pixel helpers with worked values. Pixel packs alpha, red, green and blue into
 * 0xAARRGGBB. Rgb packs red into the low byte. Each case gives the exact expected result,
 * including truncation, so the tests pin down how the helpers round.
 */
#include "toolkit/commands/IconPixels.h"

#include <gtest/gtest.h>

namespace {

// Pixels are 0xAARRGGBB; colours 0x00BBGGRR.
constexpr uint32_t Pixel(int a, int r, int g, int b)
{
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}
constexpr uint32_t Rgb(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

TEST(IconPixelsTest, FadingLightensByThirtyPercent) {
    struct Case {
        uint32_t pixel;
        bool alpha;
        uint32_t faded;
    };
    // The rounding shows in the cases. A black channel becomes 76, that is 255 × 0.3 = 76.5 cut
    // down. The value 100 becomes 146, since 100 + 155 × 0.3 = 146.5. White with the alpha flag
    // gives 254; without it, 255. Alpha is never changed.
    const Case cases[] = {
        {Pixel(200, 0, 0, 0), true, Pixel(200, 76, 76, 76)},
        {Pixel(200, 255, 255, 255), true, Pixel(200, 254, 254, 254)},
        {Pixel(0, 0, 0, 0), false, Pixel(0, 76, 76, 76)},
        {Pixel(0, 255, 255, 255), false, Pixel(0, 255, 255, 255)},
        {Pixel(9, 100, 10, 200), true, Pixel(9, 146, 83, 216)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.faded, WtpFadePixel(c.pixel, c.alpha)) << std::hex << c.pixel;
}

TEST(IconPixelsTest, ShadowTakesThreeQuartersOfTheColourAndKeepsAlpha) {
    // Each channel is multiplied by 3/4 and truncated: 100 gives 75, 200 gives 150, 255 gives 191.
    // The shadow pixel takes that colour and keeps its alpha of 128.
    EXPECT_EQ(Rgb(75, 150, 191), WtpShadowColor(Rgb(100, 200, 255)));
    EXPECT_EQ(Pixel(128, 75, 150, 191), WtpShadowPixel(Pixel(128, 1, 2, 3), Rgb(75, 150, 191)));
}

TEST(IconPixelsTest, DisabledPixelsGreyByLuminance) {
    const uint32_t none = kWtpIconColorDefault;
    EXPECT_EQ(Pixel(77, 0, 0, 0), WtpDisablePixel(Pixel(77, 0, 0, 0), none, none));
    // Luminance exactly 0.5: 255 x 0.7071, truncated.
    EXPECT_EQ(Pixel(255, 180, 180, 180), WtpDisablePixel(Pixel(255, 1, 173, 225), none, none));
    EXPECT_EQ(Pixel(0, 255, 255, 255), WtpDisablePixel(Pixel(0, 255, 255, 255), none, none));
    // One colour given is as none given.
    EXPECT_EQ(Pixel(0, 0, 0, 0), WtpDisablePixel(Pixel(0, 0, 0, 0), Rgb(1, 2, 3), none));
}

TEST(IconPixelsTest, DisabledPixelsBetweenTwoColours) {
    const uint32_t light = Rgb(200, 220, 240), dark = Rgb(10, 20, 30);
    // White maps to the light colour and black to the dark one; alpha 5 is kept in both.
    EXPECT_EQ(Pixel(5, 200, 220, 240), WtpDisablePixel(Pixel(5, 255, 255, 255), light, dark));
    EXPECT_EQ(Pixel(5, 10, 20, 30), WtpDisablePixel(Pixel(5, 0, 0, 0), light, dark));
    // Halfway: (10 + 200) / 2 and so on.
    EXPECT_EQ(Pixel(0, 105, 120, 135), WtpDisablePixel(Pixel(0, 1, 173, 225), light, dark));
}

TEST(IconPixelsTest, LightenColorKeepsTheColoursOrder) {
    // 0 becomes 76 and 73 becomes 127, that is 73 + 182 × 0.3 = 127.6 truncated, while 255 stays.
    // Red and blue stay in their own places.
    EXPECT_EQ(Rgb(76, 255, 127), WtpLightenColor(Rgb(0, 255, 73), 0.3));
}

} // namespace
