// buddies.xml: the screen names of the user's buddies, written by the desktop
// program and read by the peer each time it needs the list.
#pragma once

#include "XmlBindingH.h"
#include "config/XmlFileReader.h"

namespace BuddyListFile {

// kXmlFileLoaded replaces target's buddies with the file's, in file order;
// the other results of ReadXmlFile leave target untouched.
[[nodiscard]] int Load(const TpnFilePath& path, BuddyList& target);

// Writes a temporary file beside the path and renames it over the file, so
// that a reader sees the old list or the new one, never a torn file. 0 or
// an errno value; on failure the old file is left as it was.
[[nodiscard]] int Save(const BuddyList& list, const TpnFilePath& path);

} // namespace BuddyListFile
