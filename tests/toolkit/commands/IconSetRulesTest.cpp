#include "toolkit/commands/IconSetRules.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::pair<UINT, int>> Dealt(const UINT* ids, int count, int parts)
{
    std::vector<std::pair<UINT, int>> pairs;
    for (const WtpStripIcon& icon : WtpDealStripIds(ids, count, parts))
        pairs.emplace_back(icon.id, icon.part);
    return pairs;
}

TEST(IconSetRulesTest, StripIdsAreDealtToTheParts) {
    const UINT all[] = {1, 0, 2, 3, 4};
    // As many ids as parts: the 0 takes the second part.
    EXPECT_EQ((std::vector<std::pair<UINT, int>>{{1, 0}, {0, 1}, {2, 2}, {3, 3}, {4, 4}}), Dealt(all, 5, 5));
    // Fewer: the 0 is skipped without using a part.
    const UINT some[] = {1, 0, 2};
    EXPECT_EQ((std::vector<std::pair<UINT, int>>{{1, 0}, {2, 1}}), Dealt(some, 3, 5));
    // No ids: the index is the id; the parts run out.
    EXPECT_EQ((std::vector<std::pair<UINT, int>>{{0, 0}, {1, 1}}), Dealt(nullptr, 4, 2));
}

TEST(IconSetRulesTest, WidthsAnswerExactlyOrNearest) {
    const std::vector<int> widths = {24, 16};
    const int nearest = WtpChooseIconWidth(widths, 20, true);
    EXPECT_TRUE(nearest == 16 || nearest == 24);
    EXPECT_EQ(-1, WtpChooseIconWidth(widths, 20, false));
    EXPECT_EQ(16, WtpChooseIconWidth(widths, 0, false));
    EXPECT_EQ(24, WtpChooseIconWidth(widths, 1, false));
    EXPECT_EQ(24, WtpChooseIconWidth(widths, 48, true));
    EXPECT_EQ(16, WtpChooseIconWidth(widths, 16, false));
    EXPECT_EQ(-1, WtpChooseIconWidth({}, 0, true));
}

TEST(IconSetRulesTest, StripSizesFollowFromWhatWasGiven) {
    struct Case {
        int count, width, height;
        bool ok;
        int wantCount, wantWidth, wantHeight;
    };
    const Case cases[] = {
        {5, 0, 0, true, 5, 16, 15},   // sizes from the count
        {0, 20, 15, true, 4, 20, 15}, // count from the width
        {0, 0, 0, false, 0, 0, 0},    // nothing to go by
        {0, 0, 15, false, 0, 0, 15},
    };
    for (const Case& c : cases) {
        int count = c.count, width = c.width, height = c.height;
        EXPECT_EQ(c.ok, WtpResolveStrip(80, 15, count, width, height));
        EXPECT_EQ(c.wantCount, count);
        EXPECT_EQ(c.wantWidth, width);
        EXPECT_EQ(c.wantHeight, height);
    }
}

TEST(IconSetRulesTest, SetIconStoresOnlyWhereItMay) {
    struct Case {
        bool empty;
        int extentWidth, extentHeight, width, height;
        bool setExists;
        int state;
        WtpSetIconTarget target;
        int wantWidth, wantHeight;
    };
    const Case cases[] = {
        {true, 16, 16, 0, 0, true, 0, wtpSetIconRefused, 0, 0},
        {false, 0, 0, 0, 0, true, 0, wtpSetIconRefused, 0, 0},
        {false, 0, 0, 16, 16, true, 0, wtpSetIconRefused, 16, 16},
        // A hot image for an id without a set creates nothing.
        {false, 16, 16, 0, 0, false, 2, wtpSetIconRefused, 16, 16},
        {false, 16, 15, 0, 0, false, 0, wtpSetIconNewSet, 16, 15},
        {false, 16, 15, 24, 24, true, 2, wtpSetIconExistingSet, 24, 24},
        // Unknown states go to the set, which stores nothing.
        {false, 16, 15, 0, 0, true, 9, wtpSetIconExistingSet, 16, 15},
    };
    for (const Case& c : cases) {
        int width = c.width, height = c.height;
        EXPECT_EQ(c.target, WtpSetIconTargetOf(c.empty, c.extentWidth, c.extentHeight, width, height, c.setExists,
                                               c.state));
        EXPECT_EQ(c.wantWidth, width);
        EXPECT_EQ(c.wantHeight, height);
    }
}

} // namespace
