// buddies.xml: the screen names of the user's buddies, written by the desktop
// program and read by the peer each time it needs the list.
#pragma once

#include "XmlBindingH.h"
#include "config/XmlFileReader.h"

namespace BuddyListFile {

// kXmlFileLoaded replaces target's buddies with the file's, in file order;
// the other results of ReadXmlFile leave target untouched.
[[nodiscard]] int Load(const TpnFilePath& path, BuddyList& target);

} // namespace BuddyListFile
