// The text form of the preferences file, read and written by both programs.
//
//   # comment lines and blank lines are ignored
//   [SOFTWARE\Vizirivo Zivav]
//   sz 34003600380039000000 HTTP Port
//   multi_sz 43003a005c0041000000... New Shared Folders
//
// A line in brackets opens a key; each value line under it holds the type
// ("sz" or "multi_sz"), the value's raw bytes in hexadecimal (either case on
// reading, lowercase on writing; "-" for no bytes) and, after one blank, the
// value name up to the end of the line (nothing for the default value). The
// bytes are kept raw, not as text, so odd layouts written by the other
// program survive a round trip unchanged. Key paths and names hold no line
// breaks.
#pragma once

#include <string>

#include "platform/PreferenceTable.h"

namespace PreferenceFileFormat {

// True when the name can be written on one line.
bool IsStorableName(const std::string& name);

// Fills `table` from the file's text. On a malformed line returns false with
// the 1-based line number in `badLine`; `table` is then incomplete.
[[nodiscard]] bool Parse(const std::string& text, PreferenceTable& table, int& badLine);

std::string Serialize(const PreferenceTable& table);

} // namespace PreferenceFileFormat
