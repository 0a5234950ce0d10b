// The text form of the preferences file, read and written by both programs.
//
//   # Vizirivo Zivav preferences (counted). Values are raw UTF-16LE bytes in hexadecimal.
//   [SOFTWARE\Vizirivo Zivav]
//   sz 34003600380039000000 HTTP Port
//   multi_sz 43003a005c0041000000... New Shared Folders
//   # value count: 2
//
// Comment lines (from "#") and blank lines are ignored. A line in brackets
// opens a key; each value line under it holds the type ("sz" or
// "multi_sz"), the value's raw bytes in hexadecimal (either case on reading,
// lowercase on writing; "-" for no bytes) and, after one blank, the value
// name up to the end of the line (nothing for the default value). The bytes
// are kept raw, not as text, so odd layouts written by the other program
// survive a round trip unchanged. Key paths and names hold no line breaks.
//
// A file cut short must not read as a smaller valid one, and earlier builds
// must still read what this one writes: the writer ends every line with a
// newline, marks its files with the first line above and closes them with
// the count of their value lines, both as comments. A last line without its
// newline is damage in any file; a marked file whose last line is not the
// count line, or names another count, is damaged too. Files without the
// mark (written by earlier builds or by hand) need no count line.
#pragma once

#include <string>

#include "platform/PreferenceTable.h"

namespace PreferenceFileFormat {

// True when the name can be written on one line.
bool IsStorableName(const std::string& name);

// Fills `table` from the file's text. On damage returns false with the
// 1-based line number in `badLine` (for a missing count line, the line after
// the last); `table` is then incomplete.
[[nodiscard]] bool Parse(const std::string& text, PreferenceTable& table, int& badLine);

std::string Serialize(const PreferenceTable& table);

} // namespace PreferenceFileFormat
