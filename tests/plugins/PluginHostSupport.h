// What the plug-in tests of the stand-in player's hosts share: paths in the
// test run's Wine prefix, files read back, and loading a plug-in once.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "StandInPlayer.h"

namespace plugin_test {

std::u16string widen(const std::string& text);
std::string narrow(const std::u16string& text);
// The plug-in named by the environment variable (a Unix path), through drive Z.
std::u16string pluginPath(const char* variable);
// "<roaming>" of the player's default ini path.
std::string roamingFolder();
// Whole file, or "<missing>".
std::string readFile(const std::string& path);
// CR LF separated lines (LF alone with lineFeedOnly).
std::vector<std::string> lines(const std::string& text, bool lineFeedOnly = false);
// A Winelib module that a Windows program frees and loads again fails to
// load (998) under Wine 8; a player loads it once, so the tests keep one
// reference per module for the whole run and each case loads and frees it
// on top.
bool loadPinned(stand_in::StandInPlayer& player, const char* variable);

} // namespace plugin_test
