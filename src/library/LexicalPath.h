// Absolute paths resolved by their text alone, as a player's library names
// files: the file system is not asked, so a path to a file that does not
// exist (yet) resolves the same way as one that does.
#pragma once

#include <string>
#include <string_view>

// `path` (starting with '/') with runs of '/' collapsed, "." segments
// dropped and each ".." removing the segment before it; no trailing '/'.
// False when `path` is not absolute or a ".." climbs above the root.
bool NormalizeAbsolutePath(std::string_view path, std::string& normalized);
