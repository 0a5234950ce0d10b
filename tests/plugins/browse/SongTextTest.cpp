/*
 * Checks the text helpers. Lengths move from seconds to m:ss, then to hours and days with one
 * decimal. Sizes step up by powers of 1024. File names lose reserved characters and trailing dots.
 * Play addresses prefer the numeric address over the host name.
 */
#include <gtest/gtest.h>

#include "plugins/browse/SongText.h"

namespace {

TEST(SongTextTest, LengthFormats)
{
    // 60 is still shown as seconds and 61 becomes 1:01. 86399 seconds is 23.99 hours shown as
    // 23.9, and 90061 seconds is 1.04 days shown as 1.0, so the decimal is cut off rather than
    // rounded.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 secs"},         {60, "60 secs"},         {61, "1:01"},        {3599, "59:59"},
        {3600, "1.0 hours"},   {7260, "2.0 hours"},     {86399, "23.9 hours"}, {86400, "1.0 days"},
        {90061, "1.0 days"},   {3 * 86400 + 43200, "3.5 days"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatLength(seconds), text) << seconds;
}

TEST(SongTextTest, SizeFormats)
{
    // 1024 KB stays in KB, while 2048 KB becomes 2.00 MB, so the unit only changes above 1024.
    const std::tuple<uint64_t, SizeUnit, const char*> cases[] = {
        {1000, SizeUnit::KB, "1000 KB"},
        {1024, SizeUnit::KB, "1024 KB"},
        {2048, SizeUnit::KB, "2.00 MB"},
        {1536, SizeUnit::KB, "1.50 MB"},
        {500, SizeUnit::Bytes, "500 bytes"},
        {3u * 1024 * 1024, SizeUnit::KB, "3.00 GB"},
        {5ull * 1024 * 1024 * 1024, SizeUnit::KB, "5.00 TB"},
    };
    for (const auto& [value, unit, text] : cases)
        EXPECT_EQ(formatSize(value, unit), text) << value;
}

TEST(SongTextTest, SafeFileNames)
{
    EXPECT_EQ(safeFileName("AC/DC: \"Live\" <1991>?*|\\"), "AC_DC_ _Live_ _1991_____");
    EXPECT_EQ(safeFileName("Vol. 2..."), "Vol. 2");
    EXPECT_EQ(safeFileName("..."), "");
}

TEST(SongTextTest, PlayAddresses)
{
    PlayPlace place{"bob.local", 3689, {127, 0, 0, 1}, 77};
    // A nonzero session is appended as a query. An m4a song is requested as .mp3, while flac keeps
    // its own extension.
    EXPECT_EQ(playAddress(place, 1, 42, "m4a"), "http://127.0.0.1:3689/databases/1/items/42.mp3?session-id=77");
    place.session = 0;
    EXPECT_EQ(playAddress(place, 1, 42, "flac"), "http://127.0.0.1:3689/databases/1/items/42.flac");
    // With an all-zero address, the host name is used instead.
    place.address = {};
    EXPECT_EQ(playAddress(place, 2, 7, "mp3"), "http://bob.local:3689/databases/2/items/7.mp3");
}

} // namespace
