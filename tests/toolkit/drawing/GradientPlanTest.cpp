/*
 * Checks the arithmetic behind two-colour gradients. It covers mixing two COLORREFs by a share of
 * the first, picking the colour of one row or column, clipping a gradient while keeping the
 * colours the full gradient has at the clip's edges, and splitting a gradient at a factor into at
 * most two pieces. Expected colours are built with WtpMixColors itself, so these tests pin the
 * geometry of the shares rather than the rounding.
 */
#include "toolkit/drawing/GradientPlan.h"

#include <gtest/gtest.h>

namespace {

// Green is 100 in both colours, so a mix changes only red and blue; blue 240 exposes truncation.
const COLORREF kFirst = WtpRgb(200, 100, 0);
const COLORREF kSecond = WtpRgb(0, 100, 240);

struct MixCase {
    float share;
    COLORREF expected;
};

// The share weights the first colour: at 0.75, red is 0.75 x 200 = 150 and blue is 0.25 x 240 =
// 60.
TEST(GradientPlanTest, MixTruncatesEachChannelAndCapsAt255) {
    const MixCase cases[] = {
        {1.0f, kFirst},
        {0.0f, kSecond},
        {0.75f, WtpRgb(150, 100, 60)},
        {0.3f, WtpRgb(60, 100, 168)},  // 0.7 x 240 = 167.99...: truncated, not rounded
        {2.0f, WtpRgb(255, 100, 0)},   // 400 is capped; -240 stays 0
    };
    for (const MixCase& c : cases)
        EXPECT_EQ(c.expected, WtpMixColors(kFirst, kSecond, c.share)) << "share " << c.share;
}

TEST(GradientPlanTest, BandsRunFromTheFirstColourAtTheNearEdge) {
    // The rectangle spans x 10 to 20 and y 20 to 24. Horizontally, x = 15 lies half way, which
    // gives share 0.5; vertically, y = 21 lies a quarter of the way down, which gives 0.75 of the
    // first colour.
    const RECT rect{10, 20, 20, 24};
    EXPECT_EQ(kFirst, WtpBandColor(rect, kFirst, kSecond, true, 10));
    EXPECT_EQ(WtpMixColors(kFirst, kSecond, 0.5f), WtpBandColor(rect, kFirst, kSecond, true, 15));
    EXPECT_EQ(WtpMixColors(kFirst, kSecond, 0.75f), WtpBandColor(rect, kFirst, kSecond, false, 21));
    // A rectangle of no height counts as one row.
    const RECT flat{0, 5, 10, 5};
    // Treating the empty height as one row avoids a division by zero, and y 5 then sits at the
    // near edge.
    EXPECT_EQ(kFirst, WtpBandColor(flat, kFirst, kSecond, false, 5));
}

struct ClipCase {
    const char* name;
    bool horizontal;
    RECT clip;
    bool drawn;
    RECT rect;
    // These are the shares of kFirst at the piece's near and far edges; at x = 2 and x = 8 over a
    // width of 10, they are 0.8 and 0.2.
    float firstShare;
    float secondShare;
};

TEST(GradientPlanTest, ClippedPiecesKeepTheColoursOfTheFullGradient) {
    const RECT rect{0, 0, 10, 10};
    // The clip is intersected with the rectangle on both axes. A clip that only touches an edge,
    // such as x 10 to 20, leaves nothing to draw.
    const ClipCase cases[] = {
        {"right half", true, {5, 0, 10, 10}, true, {5, 0, 10, 10}, 0.5f, 0.0f},
        {"left half", true, {0, 0, 5, 10}, true, {0, 0, 5, 10}, 1.0f, 0.5f},
        {"inside, rows limited", true, {2, 3, 8, 20}, true, {2, 3, 8, 10}, 0.8f, 0.2f},
        {"wider than the rectangle", true, {-5, -5, 20, 20}, true, {0, 0, 10, 10}, 1.0f, 0.0f},
        {"wholly right", true, {10, 0, 20, 10}, false, {}, 0, 0},
        {"wholly left", true, {-10, 0, 0, 10}, false, {}, 0, 0},
        {"bottom half", false, {0, 5, 10, 10}, true, {0, 5, 10, 10}, 0.5f, 0.0f},
        {"inside, columns limited", false, {3, 2, 20, 8}, true, {3, 2, 10, 8}, 0.8f, 0.2f},
        {"wholly below", false, {0, 10, 10, 20}, false, {}, 0, 0},
    };
    for (const ClipCase& c : cases) {
        WtpGradientPiece piece;
        ASSERT_EQ(c.drawn, WtpClipGradient(rect, kFirst, kSecond, c.horizontal, &c.clip, piece)) << c.name;
        if (!c.drawn)
            continue;
        EXPECT_EQ(CRect(c.rect), piece.rect) << c.name;
        EXPECT_EQ(WtpMixColors(kFirst, kSecond, c.firstShare), piece.first) << c.name;
        EXPECT_EQ(WtpMixColors(kFirst, kSecond, c.secondShare), piece.second) << c.name;
    }
}

TEST(GradientPlanTest, NoClipIsTheWholeGradient) {
    WtpGradientPiece piece;
    ASSERT_TRUE(WtpClipGradient(RECT{1, 2, 3, 4}, kFirst, kSecond, true, nullptr, piece));
    EXPECT_EQ(CRect(1, 2, 3, 4), piece.rect);
    EXPECT_EQ(kFirst, piece.first);
    EXPECT_EQ(kSecond, piece.second);
}

struct SplitCase {
    bool horizontal;
    RECT rect;
    RECT firstPart;
    RECT secondPart;
};

TEST(GradientPlanTest, AFactorOtherThanAHalfSplitsAtTheMiddleColour) {
    // 5 pixels: the larger half (3) goes from the first colour to 0.75 x first
    // + 0.25 x second, the other 2 on to the second colour.
    const SplitCase cases[] = {
        {true, {0, 0, 5, 4}, {0, 0, 3, 4}, {3, 0, 5, 4}},
        {false, {0, 0, 4, 5}, {0, 0, 4, 3}, {0, 3, 4, 5}},
    };
    const COLORREF middle = WtpMixColors(kFirst, kSecond, 0.75f);
    for (const SplitCase& c : cases) {
        WtpGradientPiece pieces[2];
        // The return value is the number of pieces filled; the array must have room for two.
        ASSERT_EQ(2, WtpPlanColorGradient(c.rect, kFirst, kSecond, 0.75f, c.horizontal, nullptr, pieces));
        EXPECT_EQ(CRect(c.firstPart), pieces[0].rect);
        EXPECT_EQ(kFirst, pieces[0].first);
        EXPECT_EQ(middle, pieces[0].second);
        EXPECT_EQ(CRect(c.secondPart), pieces[1].rect);
        EXPECT_EQ(middle, pieces[1].first);
        EXPECT_EQ(kSecond, pieces[1].second);
    }
}

// A factor of 0.5 needs no middle colour, so the whole rectangle is one piece.
TEST(GradientPlanTest, HalfFactorIsOnePieceAndTheClipAppliesToBothHalves) {
    WtpGradientPiece pieces[2];
    ASSERT_EQ(1, WtpPlanColorGradient(RECT{0, 0, 5, 4}, kFirst, kSecond, 0.5f, true, nullptr, pieces));
    EXPECT_EQ(CRect(0, 0, 5, 4), pieces[0].rect);

    // A clip over the second half only leaves the second piece.
    const RECT clip{4, 0, 5, 4};
    // The second piece spans x 3 to 5, and the clip starts half way through it, so its first
    // colour lies midway between the middle colour and kSecond. The first piece, x 0 to 3, falls
    // outside the clip, so only one piece is returned.
    ASSERT_EQ(1, WtpPlanColorGradient(RECT{0, 0, 5, 4}, kFirst, kSecond, 0.75f, true, &clip, pieces));
    EXPECT_EQ(CRect(4, 0, 5, 4), pieces[0].rect);
    EXPECT_EQ(WtpMixColors(WtpMixColors(kFirst, kSecond, 0.75f), kSecond, 0.5f), pieces[0].first);
}

}  // namespace
