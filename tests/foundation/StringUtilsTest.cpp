/*
 * Pins down how splitString appends the pieces of a text cut at a separator, and that an empty or
 * null text is reported.
 */
#include "foundation/StringUtils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LogCapture.h"

using tpn_test::LogCapture;

TEST(StringUtils, SplitStringKeepsInnerEmptyPieces)
{
    using Pieces = std::vector<std::string>;
    // One leading and one trailing separator add no piece, while inner empty pieces are kept: ",,"
    // yields one empty piece and "," yields none.
    const struct {
        const char* text;
        Pieces pieces;
    } cases[] = {
        {",a,,b,", {"a", "", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},
        {"abc", {"abc"}},
        {",", {}},
        {",,", {""}},
        {",,a", {"", "a"}},
    };
    LogCapture capture;
    for (const auto& c : cases) {
        Pieces pieces;
        splitString(c.text, ',', pieces);
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
    EXPECT_TRUE(capture.Records().empty());
}

TEST(StringUtils, SplitStringAppendsToTheList)
{
    // Existing entries stay, and the new pieces go after them.
    std::vector<std::string> pieces{"x"};
    splitString("a;b", ';', pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"x", "a", "b"}));
}

TEST(StringUtils, SplitStringOfAnEmptyTextIsReported)
{
    LogCapture capture;
    std::vector<std::string> pieces;
    splitString("", ',', pieces);
    splitString(nullptr, ',', pieces);
    EXPECT_TRUE(pieces.empty());
    // The empty and the null text each log the assertion on *s once and add nothing.
    EXPECT_EQ(capture.Count(LogCapture::Assertion("*s")), 2u);
}
