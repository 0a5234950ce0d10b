// Whole-file reads and crash-safe writes of the user's private files (mode
// 0600 in folders of mode 0700). Every call returns 0 or an errno value.
#pragma once

#include <string>

namespace PrivateFile {

// The folder part of a path ("." when there is none).
std::string ParentFolder(const std::string& path);

// Creates the folder and any missing parents (new ones with mode 0700).
[[nodiscard]] int MakeFolder(const std::string& folder);

[[nodiscard]] int Read(const std::string& path, std::string& contents);

// Writes a temporary file beside `path`, flushes it to disk and renames it
// over `path`: readers see the old or the new contents, never a mix.
[[nodiscard]] int Replace(const std::string& path, const std::string& contents);

// Like Replace, but fails with EEXIST and leaves the file alone when `path`
// already exists, also when another process creates it at the same moment.
[[nodiscard]] int CreateExclusively(const std::string& path, const std::string& contents);

// Removes the temporary files of Replace that a writer of `path` left behind
// when it was killed before its rename: `path`, a dot and six letters or
// digits. Each is mostly a full copy of the data, secrets included. Only for
// a caller holding the lock every writer of `path` takes, or another
// writer's file in flight would go too. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& path);

} // namespace PrivateFile
