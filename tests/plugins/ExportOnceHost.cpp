// Loads the export plug-in into the stand-in player once, with a library of
// TPN_EXPORT_FILES files in "<roaming>\Winamp\Music", lets init export it,
// and quits. The full-disk test drives it; it checks only what the plug-in
// asked of the player, since the files it writes are seen from the test's
// own mount namespace.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "StandInPlayer.h"
#include "winelib/WineCheck.h"

namespace {

WINE_TEST(ExportsOnceAndReleasesTheQuery)
{
    const char* files = std::getenv("TPN_EXPORT_FILES");
    const char* plugin = std::getenv("TPN_EXPORT_PLUGIN");
    CHECK(files && plugin);
    if (!files || !plugin)
        return;
    stand_in::StandInPlayer player;
    const std::string ini = player.iniPath;
    const std::string music = ini.substr(0, ini.rfind('\\')) + "\\Music\\";
    for (int i = 0, count = std::atoi(files); i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "song %05d with a title of some length.mp3", i);
        const std::string path = music + name;
        player.library.emplace_back(path.begin(), path.end());
    }
    std::string modulePath = std::string("Z:") + plugin;
    for (char& c : modulePath)
        if (c == '/')
            c = '\\';
    CHECK(player.Load(std::u16string(modulePath.begin(), modulePath.end())));
    if (!player.Plugin())
        return;
    CHECK_EQ(0, player.Init());
    player.Quit();
    CHECK_EQ(1, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kRunQuery));
    CHECK_EQ(0, player.openResultSets);
}

}  // namespace
