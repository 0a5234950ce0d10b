// The display path of a library row: the display names of its ancestor
// folders, root first, stored as one text joined with '|'.
//
// There is no escaping: the scanner keeps '|' out of the components it
// records, so splitting the joined text gives the same components back.
#pragma once

#include <string>
#include <vector>

// "" for no components.
std::string JoinDisplayPath(const std::vector<std::string>& components);
// The components of a joined text; no component for "".
std::vector<std::string> SplitDisplayPath(const std::string& joined);
