/*
 * Checks CWtpVersionPredicates, built from a three-number WtpVersionRecord. A table gives the nine
 * named predicates for each of six systems. A second test checks the version comparisons, and a
 * third checks the default for an unknown common-controls version.
 */
#include "toolkit/common/VersionRecord.h"

#include <gtest/gtest.h>

namespace {

// The name only labels failure messages. The order of expected follows the nine predicates listed
// in the comment below.
struct VersionCase {
    const char* name;
    WtpVersionRecord record;
    // IsWin95, IsWin98, IsWin9x, IsWinNT4, IsWinNT4OrGreater, IsWin2000,
    // IsWin2KOrGreater, IsWinXP, IsWinXPOrGreater
    bool expected[9];
};

TEST(VersionRecordTest, PredicatesOfEachSystem) {
    const VersionCase cases[] = {
        {"Windows 95", {1, 4, 0}, {true, false, true, false, false, false, false, false, false}},
        {"Windows 98", {1, 4, 10}, {false, true, true, false, false, false, false, false, false}},
        {"NT 4", {2, 4, 0}, {false, false, false, true, true, false, false, false, false}},
        {"Windows 2000", {2, 5, 0}, {false, false, false, false, true, true, true, false, false}},
        {"Windows XP", {2, 5, 1}, {false, false, false, false, true, false, true, true, true}},
        {"Windows 7", {2, 6, 1}, {false, false, false, false, true, false, true, false, true}},
    };
    // Each predicate's BOOL is turned into bool with != 0, so any non-zero value counts as true.
    for (const VersionCase& c : cases) {
        const CWtpVersionPredicates version(c.record);
        const bool actual[9] = {
            version.IsWin95() != 0,         version.IsWin98() != 0,          version.IsWin9x() != 0,
            version.IsWinNT4() != 0,        version.IsWinNT4OrGreater() != 0, version.IsWin2000() != 0,
            version.IsWin2KOrGreater() != 0, version.IsWinXP() != 0,          version.IsWinXPOrGreater() != 0,
        };
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(c.expected[i], actual[i]) << c.name << ", predicate " << i;
    }
}

// A record ending in 6, 1 matches version 6.1 exactly. Comparison goes by the first number, then
// the second: 5.9 counts as lower even though 9 > 1, and 7.0 counts as higher.
TEST(VersionRecordTest, VersionComparisons) {
    const CWtpVersionPredicates seven(WtpVersionRecord{2, 6, 1});
    EXPECT_TRUE(seven.IsWinVersion(6, 1));
    EXPECT_FALSE(seven.IsWinVersion(6, 0));
    EXPECT_TRUE(seven.IsWinVersionOrGreater(6, 0));
    EXPECT_TRUE(seven.IsWinVersionOrGreater(6, 1));
    EXPECT_FALSE(seven.IsWinVersionOrGreater(6, 2));
    EXPECT_TRUE(seven.IsWinVersionOrGreater(5, 9));
    EXPECT_FALSE(seven.IsWinVersionOrGreater(7, 0));
}

// An unknown version of 0 becomes 0x00040000, while a known value such as 0x00060000 passes
// through unchanged.
TEST(VersionRecordTest, UnknownComCtlVersionIsFourZero) {
    EXPECT_EQ(0x00040000u, WtpKnownComCtlVersion(0));
    EXPECT_EQ(0x00060000u, WtpKnownComCtlVersion(0x00060000));
}

}  // namespace
