// The desktop program's entry in the user's session autostart list: the file
// "$XDG_CONFIG_HOME/autostart/Vizirivo Zivav.desktop", whose Exec line runs
// the program's launcher from the installation folder.
#pragma once

#include <string>

namespace AutoStartEntry {

// The entry's path; empty when the user has no configuration home.
std::string Path();
// Whether the entry exists.
bool IsPresent();
// Writes the entry for the launcher in installationFolder, or removes it.
// 0, or an errno value (ENOENT when removing an entry that is not there).
[[nodiscard]] int Write(const std::string& installationFolder);
[[nodiscard]] int Remove();

} // namespace AutoStartEntry
