// The browsing plug-in loaded by the stand-in player, in the test run's Wine
// prefix. Each case gives the player an ini path in a folder of its own, so
// the plug-in's data folder starts missing.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PluginHostSupport.h"
#include "StandInPlayer.h"
#include "winelib/WineCheck.h"

namespace {

using plugin_test::lines;
using plugin_test::readFile;
using plugin_test::roamingFolder;
using plugin_test::widen;
using stand_in::StandInPlayer;

constexpr const char* kPlugin = "TPN_BROWSE_PLUGIN";

// A folder of "<roaming>" that does not exist yet (Wine reuses process ids
// across runs in one prefix).
std::string freshFolder()
{
    // The name joins the process id, the tick count and a counter. The counter rises until no file
    // or folder of that name exists, so a clash within one tick still ends with a free name.
    for (int next = 0;; ++next) {
        const std::string folder = roamingFolder() + "\\Browse" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount64()) + "-" + std::to_string(next);
        if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            return folder;
    }
}

// Only when a configuration is given are the case folder and its plugins folder created here;
// otherwise none of them exists when Init runs.
struct Loaded {
    StandInPlayer player;
    // Initialized at its declaration, so it is set before the constructor body builds iniPath from
    // it.
    std::string folder = freshFolder();
    bool ok = false;

    // Writes ze_veda.ini (when given) and inits the plug-in.
    explicit Loaded(const std::string& configuration = {})
    {
        player.iniPath = folder + "\\winamp.ini";
        if (!configuration.empty()) {
            CreateDirectoryA(folder.c_str(), nullptr);
            CreateDirectoryA((folder + "\\plugins").c_str(), nullptr);
            HANDLE file = CreateFileA((folder + "\\plugins\\ze_veda.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, configuration.data(), static_cast<DWORD>(configuration.size()), &written, nullptr);
            CloseHandle(file);
        }
        ok = plugin_test::loadPinned(player, kPlugin);
        CHECK(ok);
        if (ok)
            CHECK_EQ(0, player.Init());
    }
    ~Loaded()
    {
        if (ok)
            player.Quit();
    }
    // The log lies under plugins\ze_veda in the case folder.
    std::vector<std::string> Log() const
    {
        return lines(readFile(folder + "\\plugins\\ze_veda\\debuglog.txt"), true);
    }
    // Counts lines that start with the prefix, so a line with trailing detail still matches.
    size_t Count(const std::string& prefix) const
    {
        const std::vector<std::string> logged = Log();
        return static_cast<size_t>(std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }
};

WINE_TEST(RecordRootItemImagesAndDataFolder)
{
    Loaded loaded;
    if (!loaded.ok)
        return;
    StandInPlayer& player = loaded.player;
    CHECK_EQ(0x15, player.Plugin()->version);
    CHECK_EQ(std::string("Vizirivo Zivav WinAmp Plugin 1.0"), std::string(player.Plugin()->description));

    const std::vector<INT_PTR> roots = player.ChildrenOf(0);
    CHECK_EQ(1u, static_cast<unsigned>(roots.size()));
    if (!roots.empty()) {
        CHECK(player.TitleOf(roots[0]) == u"Vizirivo Zivav");
        CHECK_EQ(1, player.tree[roots[0]].hasChildren);
    }
    // Two images are added to the library tree, and the player's version is asked for once.
    CHECK_EQ(2, player.CountLogged(player.LibraryWindow(), player::kLibraryMessage, player::kTreeAddImage));
    CHECK_EQ(1, player.CountLogged(player.MainWindow(), player::kPlayerMessage, player::kGetVersion));

    // Three levels were missing: the case's folder, plugins and ze_veda.
    const std::vector<std::string> logged = loaded.Log();
    CHECK_EQ(3u, static_cast<unsigned>(loaded.Count("Created folder ")));
    if (logged.size() >= 3) {
        // The first line names the case folder and the third the deepest one, so folders are
        // created from the outside in.
        CHECK_EQ("Created folder " + loaded.folder, logged[0]);
        CHECK_EQ("Created folder " + loaded.folder + "\\plugins\\ze_veda", logged[2]);
    }
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count("=== init() === ")));
    // Loaded sets no version, so the version logged is the player's default.
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count("WinAmp  version  0x5666")));
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count("conf_file         = " + loaded.folder + "\\winamp.ini")));
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count("Starting DNSServiceBrowse")));
    // No configuration was written, so no maps are loaded.
    CHECK_EQ(0u, static_cast<unsigned>(loaded.Count("loading ")));
}

WINE_TEST(MessagesAreAnsweredAsThePlayerExpects)
{
    Loaded loaded;
    if (!loaded.ok)
        return;
    StandInPlayer& player = loaded.player;
    // Each row gives a message, the expected answer, and a log prefix expected exactly once;
    // nullptr means the log is not checked.
    struct Case {
        int message;
        INT_PTR result;
        const char* logged;
    };
    for (const Case& row : std::vector<Case>{{player::kTreeDrag, 0, "ML_MSG_TREE_ONDRAG"},
                                             {player::kTreeDrop, 0, "ML_MSG_TREE_ONDROP"},
                                             {player::kHookExtendedInfo, 0, "ML_IPC_HOOKEXTINFO"},
                                             {player::kOkToQuit, 0, "IPC_HOOK_OKTOQUIT"},
                                             {player::kConfigure, 1, nullptr},
                                             {player::kCreateView, 0, nullptr},
                                             {0x7777, 0, nullptr}}) {
        CHECK_EQ(static_cast<int64_t>(row.result), static_cast<int64_t>(player.Message(row.message, 4242, 0, 0)));
        if (row.logged)
            CHECK_EQ(1u, static_cast<unsigned>(loaded.Count(row.logged)));
    }
    // Of all the rows, the configure message is the one expected to open the preferences, once.
    CHECK_EQ(1, player.preferencesOpened);

    // Without map patterns: no send-to entries, and no entry is ours.
    player.playlists = {{u"Road", u"C:\\road.m3u"}};
    // With no map patterns, no send-to labels are added, and a chosen entry of 1234 is not
    // claimed.
    CHECK_EQ(0, static_cast<int>(player.Message(player::kBuildSendTo, 1, 77)));
    CHECK(player.sendToLabels.empty());
    CHECK_EQ(0, static_cast<int>(player.Message(player::kSendToChosen, 1, 0, 1234)));

    // A title request for an address of no share gets no answer.
    WCHAR title[64] = L"x";
    // No share is known in this case, so any address gets 0.
    const WCHAR file[] = L"http://127.0.0.1:3689/databases/1/items/5.mp3";
    player::TitleHook hook{file, title, 64, 0};
    CHECK_EQ(0, static_cast<int>(player.Message(player::kTitleHook, reinterpret_cast<INT_PTR>(&hook))));
}

WINE_TEST(MapPatternsSkipEmptyOnesAndOfferOneEntryPerPlaylist)
{
    Loaded loaded("[ze_veda]\r\nmaps=3\r\n[maps]\r\nmap1=C:\\Music\\%artist%\\%title%.mp3\r\nmap2=\r\n"
                  "map3=D:\\%sf(title)%.mp3\r\n");
    if (!loaded.ok)
        return;
    StandInPlayer& player = loaded.player;
    // All three maps count as loaded, though map2 is logged with an empty value.
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count("loading 3 maps")));
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count("map2 = ")));

    player.playlists = {{u"Road", u"C:\\road.m3u"}, {u"Quiet", u"C:\\quiet.m3u"}};
    // Two playlists give two labels, one per playlist rather than one per pattern.
    CHECK_EQ(0, static_cast<int>(player.Message(player::kBuildSendTo, 1, 77)));
    CHECK_EQ(2u, static_cast<unsigned>(player.sendToLabels.size()));
    if (player.sendToLabels.size() == 2) {
        CHECK(player.sendToLabels[0] == u"Map into: Road (enqueue)");
        CHECK(player.sendToLabels[1] == u"Map into: Quiet (enqueue)");
    }
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count(" There are 2 playlists defined")));
}

WINE_TEST(PlaylistsComeFromTheListFileWhenTheLibraryGivesNoCount)
{
    Loaded loaded("[ze_veda]\r\nmaps=1\r\n[maps]\r\nmap1=C:\\%title%.mp3\r\n");
    if (!loaded.ok)
        return;
    StandInPlayer& player = loaded.player;
    CreateDirectoryA((loaded.folder + "\\plugins\\ml").c_str(), nullptr);
    // The file is UTF-16 with a byte-order mark, written as raw char16_t units of two bytes each.
    // The entity &amp; is expected to come out as &.
    const std::u16string xml = u"\xFEFF<playlists><playlist filename=\"plf1.m3u8\" title=\"Rock &amp; Roll\"/>"
                               u"<playlist filename=\"C:\\lists\\b.m3u\" title=\"B\"/></playlists>";
    HANDLE file = CreateFileA((loaded.folder + "\\plugins\\ml\\playlists.xml").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, xml.data(), static_cast<DWORD>(xml.size() * 2), &written, nullptr);
    CloseHandle(file);

    // With no playlist count from the player, the playlists must come from playlists.xml.
    player.playlistsCounted = false;
    CHECK_EQ(0, static_cast<int>(player.Message(player::kBuildSendTo, 1, 77)));
    CHECK_EQ(2u, static_cast<unsigned>(player.sendToLabels.size()));
    if (!player.sendToLabels.empty())
        CHECK(player.sendToLabels[0] == u"Map into: Rock & Roll (enqueue)");
    CHECK_EQ(1u, static_cast<unsigned>(loaded.Count(" scanning for playlists in " + loaded.folder)));
}

WINE_TEST(QuitLogsItsEndAndClosesTheLog)
{
    std::string folder;
    {
        Loaded loaded;
        // The path is kept past the scope so the log can be read after ~Loaded has called Quit.
        folder = loaded.folder;
    }
    const std::vector<std::string> logged = lines(readFile(folder + "\\plugins\\ze_veda\\debuglog.txt"), true);
    CHECK(!logged.empty());
    if (!logged.empty())
        CHECK_EQ(std::string("=== quit() ==="), logged.back());
}

} // namespace
