#include "toolkit/common/ColorArithmetic.h"

#include <gtest/gtest.h>

namespace {

struct BlendCase {
    int weight;
    COLORREF expected;
};

TEST(ColorArithmeticTest, BlendWeightsArePercentsBelow100AndTenthsOfAPercentFrom100On) {
    const COLORREF first = WtpRgb(200, 100, 0);
    const COLORREF second = WtpRgb(0, 100, 255);
    const BlendCase cases[] = {
        {99, WtpRgb(198, 100, 3)},    // 99 % of the first
        {100, WtpRgb(20, 100, 230)},  // 10 %, not 100 %
        {165, WtpRgb(33, 100, 213)},  // 16.5 %: (165 x 200 + 500) / 1000 = 33, (835 x 255 + 500) / 1000 = 213
        {1000, WtpRgb(200, 100, 0)},  // the first alone
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(c.expected, CWtpColorArithmetic::BlendColors(first, second, c.weight)) << "weight " << c.weight;
}

TEST(ColorArithmeticTest, DistancesAreWeightedThreeSixOne) {
    EXPECT_NEAR(440.9f, CWtpColorArithmetic::ColorDistance(WtpRgb(255, 255, 255), 0), 0.1f);
    EXPECT_NEAR(195.0f, CWtpColorArithmetic::ColorDistance(WtpRgb(255, 0, 0), 0), 0.01f);
    EXPECT_NEAR(390.0f, CWtpColorArithmetic::ColorDistance(WtpRgb(0, 255, 0), 0), 0.01f);
    EXPECT_NEAR(65.0f, CWtpColorArithmetic::ColorDistance(WtpRgb(0, 0, 255), 0), 0.01f);
    // The required distance doubles against black and stays against bright colours.
    EXPECT_FLOAT_EQ(200.0f, CWtpColorArithmetic::ScaleContrast(0, 100));
    EXPECT_FLOAT_EQ(150.0f, CWtpColorArithmetic::ScaleContrast(110, 100));
    EXPECT_FLOAT_EQ(100.0f, CWtpColorArithmetic::ScaleContrast(400, 100));
}

TEST(ColorArithmeticTest, PushLandsAtTheRequiredDistanceTowardBlackOrWhite) {
    const COLORREF white = WtpRgb(255, 255, 255);
    const COLORREF nearWhite = WtpRgb(250, 250, 250);
    ASSERT_FALSE(CWtpColorArithmetic::HasContrast(white, nearWhite, true, 100));
    const COLORREF pushed = CWtpColorArithmetic::PushColorAway(white, nearWhite, 100);
    EXPECT_NEAR(100.0f, CWtpColorArithmetic::ColorDistance(white, pushed), 1.0f);
    EXPECT_LT(WtpRed(pushed), 250u);

    // Against black the distance doubles and the colour moves toward white.
    const COLORREF black = 0;
    const COLORREF nearBlack = WtpRgb(10, 10, 10);
    const COLORREF lifted = CWtpColorArithmetic::PushColorAway(black, nearBlack, 50);
    EXPECT_NEAR(100.0f, CWtpColorArithmetic::ColorDistance(black, lifted), 1.0f);
    EXPECT_GT(WtpRed(lifted), 10u);
}

TEST(ColorArithmeticTest, PullComesBackToTheRequiredDistance) {
    const COLORREF face = WtpRgb(212, 208, 200);
    const COLORREF far = WtpRgb(0, 0, 0);
    ASSERT_TRUE(CWtpColorArithmetic::HasContrast(face, far, true, 35));
    const COLORREF pulled = CWtpColorArithmetic::PullColorToward(face, far, 35);
    EXPECT_NEAR(35.0f, CWtpColorArithmetic::ColorDistance(face, pulled), 1.0f);
}

TEST(ColorArithmeticTest, PushOfAReferenceFarFromTheLineTakesTheNearestPoint) {
    // No point on the line through black and (0, 128, 255) comes within the
    // required 100 of yellow: the colour goes to the nearest point of that
    // line, (0, 351.3, 116.6) in the weighted space, clamped to the axes.
    const COLORREF pushed = CWtpColorArithmetic::PushColorAway(WtpRgb(255, 255, 0), WtpRgb(0, 128, 255), 100);
    EXPECT_EQ(WtpRgb(0, 230, 255), pushed);
}

}  // namespace
