/*
 * Checks NormalizeAbsolutePath against a table in which each path either normalizes to the listed
 * text or is refused. Normalizing folds dot segments, merges repeated slashes and drops a trailing
 * slash. A path is refused when it is relative, empty or climbs above the root.
 */
#include "library/LexicalPath.h"

#include <gtest/gtest.h>

namespace {

TEST(LexicalPathTest, AbsolutePathsResolveByTheirText)
{
    const struct {
        const char* path;
        const char* normalized; // nullptr: refused
    } cases[] = {
        {"/a/c.mp3", "/a/c.mp3"},
        {"/a/./b/../c.mp3", "/a/c.mp3"},
        {"//a///c.mp3", "/a/c.mp3"},
        {"/a/c/", "/a/c"},
        {"/a/..", "/"},
        {"/", "/"},
        {"/a/.../b", "/a/.../b"},
        {"/a/..b/c", "/a/..b/c"},
        {"/..", nullptr},
        {"/a/../../b", nullptr},
        {"a/b", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // The output is seeded with text, so an accepted case proves the result replaces it; for
        // refused cases the output is not checked.
        std::string normalized = "left over";
        EXPECT_EQ(NormalizeAbsolutePath(c.path, normalized), c.normalized != nullptr) << c.path;
        if (c.normalized) {
            EXPECT_EQ(normalized, c.normalized) << c.path;
        }
    }
}

} // namespace
