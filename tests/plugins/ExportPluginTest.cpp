// The export plug-in loaded by the stand-in player, in the test run's Wine
// prefix: the player's ini file is "<roaming>\Winamp\winamp.ini" and, as an
// installed player has it, "<roaming>\Winamp\Plugins\ml" exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PluginHostSupport.h"
#include "StandInPlayer.h"
#include "winelib/WineCheck.h"

#ifdef TPN_PEER_LOOKUP
#include "platform/UserFolders.h"
#endif

namespace {

using stand_in::StandInPlayer;
using plugin_test::lines;
using plugin_test::readFile;
using plugin_test::roamingFolder;
using plugin_test::widen;

// The file name the plug-in's export is expected under; the tests delete and read back only this
// file.
const char kExportName[] = "VidirudoVodedOrududeRizere.txt";

// The export sits beside the plug-ins in the "Plugins\ml" folder under the player's roaming
// folder, which makeFolders creates.
std::string exportPath()
{
    return roamingFolder() + "\\Winamp\\Plugins\\ml\\" + kExportName;
}

// CreateDirectoryA makes one level at a time, so parents come first. When a folder already exists
// the call fails, and the result is ignored, so every test can call this again.
void makeFolders()
{
    for (const char* folder : {"\\Winamp", "\\Winamp\\Plugins", "\\Winamp\\Plugins\\ml", "\\Winamp\\Music"})
        CreateDirectoryA((roamingFolder() + folder).c_str(), nullptr);
}

// False when end is longer than text; an empty end always matches.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names of the module's export directory.
std::vector<std::string> exportedNames(HMODULE module)
{
    // Walks the PE headers of the loaded image in memory: e_lfanew leads from the DOS header to
    // the NT headers, whose export data directory gives the RVA of the export table.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    // A module with no export table gives an empty list instead of reading at the image base.
    if (directory.VirtualAddress == 0)
        return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // AddressOfNames is the RVA of an array of RVAs, one per named export, each pointing at a
    // NUL-terminated name.
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
    return names;
}

// Pins the module named by TPN_EXPORT_PLUGIN for the whole run, then loads it into this player.
bool loadPinned(StandInPlayer& player)
{
    return plugin_test::loadPinned(player, "TPN_EXPORT_PLUGIN");
}

// Init runs only when the load produced a plug-in, so a failed load is reported once by the first
// CHECK instead of crashing on a null plug-in.
void loadAndInit(StandInPlayer& player)
{
    CHECK(loadPinned(player));
    if (player.Plugin())
        CHECK_EQ(0, player.Init());
}

WINE_TEST(LoadsByFullPathWithItsOneExport)
{
    StandInPlayer player;
    CHECK(loadPinned(player));
    if (!player.Plugin())
        return;
    // These are header fields the player reads. Both window handles must be the ones the player
    // filled in before init.
    CHECK_EQ(0x15, player.Plugin()->version);
    CHECK_EQ(std::string("VizirivoZivav Library v1.0"), std::string(player.Plugin()->description));
    const std::vector<std::string> names = exportedNames(player.Module());
    // The module exports a single name, the entry point the player looks up.
    CHECK_EQ(1u, static_cast<unsigned>(names.size()));
    if (!names.empty())
        CHECK_EQ(std::string("winampGetMediaLibraryPlugin"), names[0]);
    CHECK(player.Plugin()->mainWindow == player.MainWindow());
    CHECK(player.Plugin()->libraryWindow == player.LibraryWindow());
}

WINE_TEST(InitExportsUnixPathsWhereThePeerLooks)
{
    makeFolders();
    DeleteFileA(exportPath().c_str());
    const std::string music = roamingFolder() + "\\Winamp\\Music\\";
    // Only a.mp3 exists on disk; the other Music entry is listed but never created.
    CloseHandle(CreateFileA((music + "a.mp3").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    StandInPlayer player;
    // Five entries: two in the Music folder, an empty one, a UNC path and one in a folder that
    // does not exist.
    player.library = {widen(music + "a.mp3"), widen(music) + u"Caf\u00e9.mp3", u"",
                      u"\\\\server\\share\\b.mp3", widen(roamingFolder() + "\\NoSuchFolder\\c.mp3")};
    loadAndInit(player);
    if (!player.Plugin())
        return;

    const std::vector<std::string> written = lines(readFile(exportPath()));
    // A "# 5 files" header that counts every entry, then one CR LF line for each of the two Music
    // entries only; lines() drops a last line that has no CR LF.
    CHECK_EQ(3u, static_cast<unsigned>(written.size()));
    if (written.size() == 3) {
        CHECK_EQ(std::string("# 5 files"), written[0]);
        for (const std::string& line : {written[1], written[2]}) {
            // Each kept path is a Unix path, reached without going through the prefix's dosdevices
            // links.
            CHECK(line.front() == '/');
            CHECK(line.find("dosdevices") == std::string::npos);
        }
        CHECK(endsWith(written[1], "/AppData/Roaming/Winamp/Music/a.mp3"));
        // The é reaches the file as its UTF-8 bytes C3 A9.
        CHECK(endsWith(written[2], "/AppData/Roaming/Winamp/Music/Caf\xC3\xA9.mp3"));
    }

    // Every message is answered 0.
    for (int message : std::initializer_list<int>{player::kCreateView, player::kTreeDrag, player::kBuildSendTo, player::kConfigure,
                        player::kTitleHook, player::kOkToQuit, 0x7777})
        CHECK_EQ(0, static_cast<int>(player.Message(message, 1, 2, 3)));
    player.Quit();
    // After Quit: the ini path was asked for once, exactly one query ran and was released, no
    // result set is left open, and the largest row limit asked for was 20000.
    CHECK_EQ(1, player.CountLogged(player.MainWindow(), player::kPlayerMessage, player::kGetIniFile));
    CHECK_EQ(1, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kRunQuery));
    CHECK_EQ(1, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kReleaseQuery));
    CHECK_EQ(0, player.openResultSets);
    CHECK_EQ(20000, player.largestQueryMaximum);
    player.Unload();

#ifdef TPN_PEER_LOOKUP
    // The peer finds the export under the same WINEPREFIX.
    std::string pluginFolder;
    // Finds the prefix's roaming folder and its player subfolder from the Unix side; 0 means
    // found.
    CHECK_EQ(0, FindSubfolder(WineRoamingFolder(), "Winamp", pluginFolder));
    const std::string peerPath = pluginFolder + "/Plugins/ml/" + kExportName;
    // A null FILE from fopen leaves the unique_ptr empty, so fclose is never called on null.
    std::unique_ptr<FILE, int (*)(FILE*)> peerFile(std::fopen(peerPath.c_str(), "rb"), std::fclose);
    CHECK(peerFile != nullptr);
#endif
}

WINE_TEST(FailedQueryWritesNothingAndIsReleased)
{
    makeFolders();
    DeleteFileA(exportPath().c_str());
    StandInPlayer player;
    // Every query the plug-in runs fails.
    player.failQueries = true;
    loadAndInit(player);
    if (!player.Plugin())
        return;
    player.Quit();
    // A failed query creates no export file, yet it is still released, so no result set stays
    // open.
    CHECK_EQ(std::string("<missing>"), readFile(exportPath()));
    CHECK_EQ(1, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kRunQuery));
    CHECK_EQ(1, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kReleaseQuery));
    CHECK_EQ(0, player.openResultSets);
}

WINE_TEST(IniPathsWithoutAnExportPathDisableThePlugin)
{
    makeFolders();
    // A folder path of 262 characters under roaming, already longer than MAX_PATH before
    // "\winamp.ini" is added.
    const std::string longFolder = roamingFolder() + "\\" + std::string(261 - roamingFolder().size(), 'x');
    // Four ini paths: one too long, a relative one, an empty one, and one of 242 characters.
    for (const std::string& ini : {longFolder + "\\winamp.ini", std::string("winamp.ini"), std::string(),
                                   // Short enough itself, too long with the export's name.
                                   roamingFolder() + "\\" + std::string(230 - roamingFolder().size(), 'y') +
                                       "\\winamp.ini"}) {
        // Deleted in each case, so a file left by an earlier case cannot pass for this case's
        // export.
        DeleteFileA(exportPath().c_str());
        StandInPlayer player;
        player.iniPath = ini;
        player.library = {u"C:\\a.mp3"};
        loadAndInit(player);
        // A load failure ends the whole test, and the remaining ini paths are skipped.
        if (!player.Plugin())
            return;
        player.Quit();
        // With no usable export path the plug-in never runs a query, and no file appears.
        CHECK_EQ(0, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kRunQuery));
        CHECK_EQ(std::string("<missing>"), readFile(exportPath()));
    }
}

}  // namespace
