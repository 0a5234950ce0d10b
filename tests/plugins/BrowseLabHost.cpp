// The browsing plug-in in the stand-in player, inside the mDNS lab of
// browse-lab-test.sh: the shares of browse_lab_server are found, shown,
// opened, listed, filtered, sorted, played, mapped, changed and withdrawn.
// The server is steered with command files in $BROWSE_LAB_DIR.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PluginHostSupport.h"
#include "StandInPlayer.h"
#include "winelib/WineCheck.h"

namespace {

using plugin_test::lines;
using plugin_test::readFile;
using plugin_test::widen;
using stand_in::StandInPlayer;

// Passed to plugin_test::loadPinned by each Plugin.
constexpr const char* kPlugin = "TPN_BROWSE_PLUGIN";

// Prefixes the host path from BROWSE_LAB_DIR with Z: and turns each '/' into '\', so /tmp/lab
// becomes Z:\tmp\lab. With the variable unset the result is just "Z:".
std::string labFolder()
{
    const char* folder = std::getenv("BROWSE_LAB_DIR");
    std::string path = std::string("Z:") + (folder ? folder : "");
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string labFile(const std::string& name)
{
    return labFolder() + "\\" + name;
}

// CREATE_ALWAYS truncates an existing file. An empty text therefore leaves an empty file, which is
// how command signals the server.
void writeFile(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Pumps the player's messages (timers included) until the condition holds.
bool pumpUntil(StandInPlayer& player, const std::function<bool()>& condition, DWORD limitMs = 20000)
{
    // GetTickCount64 does not wrap the way the 32-bit count does. Each round pumps for 25 ms, so
    // the default limit allows at most about 800 rounds.
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (GetTickCount64() < end) {
        if (condition())
            return true;
        player.Pump(25);
    }
    // The condition is checked once more after the deadline, so a state reached during the last
    // pump still counts.
    return condition();
}

// Sends the server a command and waits for its answer file.
bool command(StandInPlayer& player, const std::string& name, const std::string& answer)
{
    // The old answer is deleted first, so a file left by an earlier command cannot satisfy the
    // wait. The answer counts as present once readFile stops returning "<missing>".
    DeleteFileA(labFile(answer).c_str());
    writeFile(labFile(name), "");
    return pumpUntil(player, [&] { return readFile(labFile(answer)) != "<missing>"; });
}

// Scans the server's ready file for a line "<label> <port>" and returns what follows the space;
// for example, "alice 41234" gives "41234". Returns an empty string when no line matches.
std::string portOf(const std::string& label)
{
    for (const std::string& line : lines(readFile(labFile("ready")), true))
        if (line.rfind(label + " ", 0) == 0)
            return line.substr(label.size() + 1);
    return {};
}

// Reads at most 255 characters plus the terminator; longer text is cut.
std::u16string dialogText(HWND window, int id)
{
    WCHAR text[256] = {};
    GetDlgItemTextW(window, id, text, 256);
    return reinterpret_cast<const char16_t*>(text);
}

// Reads one cell of the list control with id 2001 inside the view. The test expects an empty
// string for a row past the end.
std::u16string cell(HWND view, int row, int column)
{
    WCHAR text[256] = {};
    ListView_GetItemTextW(GetDlgItem(view, 2001), row, column, text, 256);
    return reinterpret_cast<const char16_t*>(text);
}

// Builds the notice the list control would send its parent, with no item (-1) and the given
// column. SendMessageW delivers it synchronously, so the view has acted on it when the call
// returns.
void notifyView(HWND view, UINT code, int column = 0)
{
    NMLISTVIEW notice{};
    notice.hdr.hwndFrom = GetDlgItem(view, 2001);
    notice.hdr.idFrom = 2001;
    notice.hdr.code = code;
    notice.iItem = -1;
    notice.iSubItem = column;
    SendMessageW(view, WM_NOTIFY, 2001, reinterpret_cast<LPARAM>(&notice));
}

bool startsWith(const std::u16string& text, const std::u16string& start)
{
    return text.rfind(start, 0) == 0;
}

// Loads and inits the plug-in in a player whose ini lives in a numbered folder under the lab
// folder. ok records whether loading succeeded and gates both Init and Quit.
struct Plugin {
    StandInPlayer player;
    std::string folder;
    bool ok = false;

    Plugin(int32_t version, const std::string& configuration = {})
    {
        // The static counter gives each Plugin of the run its own folder (player1, player2, ...),
        // so logs and settings of earlier cases do not mix.
        static int next = 0;
        folder = labFile("player" + std::to_string(++next));
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateDirectoryA((folder + "\\plugins").c_str(), nullptr);
        // The configuration is written before loading, so it is in place when Init runs.
        if (!configuration.empty())
            writeFile(folder + "\\plugins\\ze_veda.ini", configuration);
        player.iniPath = folder + "\\winamp.ini";
        player.version = version;
        ok = plugin_test::loadPinned(player, kPlugin);
        CHECK(ok);
        if (ok)
            CHECK_EQ(0, player.Init());
    }
    ~Plugin()
    {
        if (ok)
            player.Quit();
    }
    // The first child of tree item 0 is taken as the plug-in's root item; the result is 0 while
    // the tree has none.
    INT_PTR Root() { return player.ChildrenOf(0).empty() ? 0 : player.ChildrenOf(0).front(); }
    std::vector<std::u16string> Titles(INT_PTR parent)
    {
        std::vector<std::u16string> titles;
        for (INT_PTR child : player.ChildrenOf(parent))
            titles.push_back(player.TitleOf(child));
        return titles;
    }
    // Returns the first child whose title matches exactly, or 0 when none does.
    INT_PTR Child(INT_PTR parent, const std::u16string& title)
    {
        for (INT_PTR child : player.ChildrenOf(parent))
            if (player.TitleOf(child) == title)
                return child;
        return 0;
    }
    // Asks the plug-in to create its view for the item, parented to the library window. The answer
    // is taken as the view's window handle, null on failure.
    HWND Open(INT_PTR item)
    {
        return reinterpret_cast<HWND>(
            player.Message(player::kCreateView, item, reinterpret_cast<INT_PTR>(player.LibraryWindow())));
    }
    // Reads the plug-in's debug log under this player's folder, split into lines.
    std::vector<std::string> Log() { return lines(readFile(folder + "\\plugins\\ze_veda\\debuglog.txt"), true); }
    // Counts lines equal to the whole text, not lines that start with it.
    size_t Count(const std::string& line)
    {
        const std::vector<std::string> logged = Log();
        return static_cast<size_t>(std::count(logged.begin(), logged.end(), line));
    }
};

const std::u16string kBob = u"Bob - Home", kCarol = u"Carol - Home", kAlice = u"alice - Home";

WINE_TEST(SharesAreShownOpenedListedPlayedMappedChangedAndWithdrawn)
{
    // map1 points into this folder, so the mapping step below finds Two.mp3 here for the song
    // titled Two.
    CreateDirectoryA(labFile("local").c_str(), nullptr);
    writeFile(labFile("local\\Two.mp3"), "ID3");
    // Version 0x5666 is past 0x5050, so the playlists are expected in ascending order.
    Plugin plugin(0x5666, "[ze_veda]\r\nmaps=1\r\n[maps]\r\nmap1=" + labFile("local") + "\\%sf(title)%.mp3\r\n");
    if (!plugin.ok)
        return;
    StandInPlayer& player = plugin.player;
    const INT_PTR root = plugin.Root();
    // Byte order: capitals before small letters.
    CHECK(pumpUntil(player, [&] { return plugin.Titles(root).size() == 3; }));
    CHECK(plugin.Titles(root) == (std::vector<std::u16string>{kBob, kCarol, kAlice}));

    const INT_PTR alice = plugin.Child(root, kAlice);
    const HWND view = plugin.Open(alice);
    CHECK(view != nullptr);
    if (!view)
        return;
    // Playlists ascend (player 0x5050 and later); none is called "Library".
    CHECK(pumpUntil(player, [&] { return plugin.Titles(alice).size() == 3; }));
    CHECK(plugin.Titles(alice) == (std::vector<std::u16string>{u"All Songs", u"quiet", u"Road"}));
    CHECK_EQ(1, player.tree[alice].hasChildren);

    // Listed: the status line, then the cells in the initial order.
    CHECK(pumpUntil(player, [&] { return startsWith(dialogText(view, 2101), u"3 songs, "); }));
    // Same artist and album: by disc and track.
    CHECK(cell(view, 0, 1) == u"One");
    CHECK(cell(view, 2, 1) == u"Three");
    CHECK(cell(view, 0, 0) == u"Artist");
    // Row 7 is past the three songs, so the cell reads empty.
    CHECK(cell(view, 7, 1).empty());

    // The all-songs view lists every opened share's songs.
    const HWND all = plugin.Open(root);
    CHECK(all != nullptr);
    if (all) {
        CHECK(startsWith(dialogText(all, 2101), u"3 songs, "));
        DestroyWindow(all);
    }

    // Filtered and cleared.
    SetDlgItemTextW(view, 2010, L"two");
    CHECK(startsWith(dialogText(view, 2101), u"1 songs, "));
    CHECK(cell(view, 0, 1) == u"Two");
    // Clicking control 2020 clears the filter and the full count returns.
    SendMessageW(view, WM_COMMAND, MAKEWPARAM(2020, BN_CLICKED), 0);
    CHECK(startsWith(dialogText(view, 2101), u"3 songs, "));

    // Sorted by title, then the other way.
    notifyView(view, LVN_COLUMNCLICK, 1);
    CHECK(cell(view, 0, 1) == u"One");
    CHECK(cell(view, 1, 1) == u"Three");
    notifyView(view, LVN_COLUMNCLICK, 1);
    CHECK(cell(view, 0, 1) == u"Two");

    // A double click plays the view from the selected song.
    player.playlistLength = 2;
    // The log is cleared so only the messages sent by the double click are compared below.
    player.log.clear();
    ListView_SetItemState(GetDlgItem(view, 2001), 1, LVIS_SELECTED, LVIS_SELECTED);
    notifyView(view, NM_DBLCLK);
    std::vector<std::pair<UINT, INT_PTR>> sent;
    // Each logged message is reduced to a pair: the message and, for WM_COMMAND, its command id;
    // otherwise its lParam.
    for (const stand_in::LoggedMessage& logged : player.log)
        sent.push_back({logged.message, logged.message == WM_COMMAND ? static_cast<INT_PTR>(logged.wParam)
                                                                       : static_cast<INT_PTR>(logged.lParam)});
    const std::vector<std::pair<UINT, INT_PTR>> expected = {
        {WM_USER, 101}, {WM_USER, 104}, {WM_USER, 104}, {WM_USER, 104}, {WM_USER, 101},
        {WM_USER + 0x1000, 0x302}, {WM_USER, 121}, {WM_COMMAND, 40047}, {WM_COMMAND, 40045}};
    CHECK(sent == expected);
    // The guard keeps the index reads in range if fewer messages were logged. The second message
    // carries 1 in wParam and the fourth -1.
    if (player.log.size() >= 4) {
        CHECK_EQ(static_cast<int64_t>(1), static_cast<int64_t>(player.log[1].wParam));
        CHECK_EQ(static_cast<int64_t>(-1), static_cast<int64_t>(static_cast<INT_PTR>(player.log[3].wParam)));
    }
    // The last position set is 1, the index of the selected row.
    CHECK_EQ(static_cast<int64_t>(1), static_cast<int64_t>(player.playlistPositions.back()));
    CHECK(!player.transfers.empty());
    if (!player.transfers.empty()) {
        // A single transfer of type 6 carries all three songs, with enqueue set.
        CHECK_EQ(6, player.transfers.back().type);
        CHECK_EQ(3, player.transfers.back().count);
        CHECK_EQ(1, player.transfers.back().enqueue);
    }
    CHECK_EQ(3u, static_cast<unsigned>(player.enqueuedNames.size()));
    // Every enqueued name must be an address on the alice server's port from the ready file, with
    // a session id in its query.
    const std::u16string place = widen("http://127.0.0.1:" + portOf("alice") + "/databases/1/items/");
    for (const std::u16string& name : player.enqueuedNames) {
        CHECK(startsWith(name, place));
        CHECK(name.find(u".mp3?session-id=") != std::u16string::npos);
    }
    // Later steps index enqueuedNames[0] and [2], so the case stops unless all three names are
    // there.
    if (player.enqueuedNames.size() != 3)
        return;

    // With Shift: the selected songs are enqueued after the player's list.
    const HWND list = GetDlgItem(view, 2001);
    // Shift is faked by setting the high bit in the thread's key state. It is cleared right after
    // the double click so later steps are unaffected.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    // With five entries already in the player's list, the last position set is expected to be 5,
    // the end of that list.
    player.playlistLength = 5;
    player.log.clear();
    // Row -1 clears the selection of every row; rows 0 and 2 are then selected, which gives the
    // count of 2 checked below.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetItemState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    notifyView(view, NM_DBLCLK);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    sent.clear();
    for (const stand_in::LoggedMessage& logged : player.log)
        sent.push_back({logged.message, logged.message == WM_COMMAND ? static_cast<INT_PTR>(logged.wParam)
                                                                       : static_cast<INT_PTR>(logged.lParam)});
    CHECK(sent == (std::vector<std::pair<UINT, INT_PTR>>{{WM_USER, 101}, {WM_USER + 0x1000, 0x302}, {WM_USER, 121},
                                                         {WM_COMMAND, 40047}, {WM_COMMAND, 40045}}));
    CHECK_EQ(2, player.transfers.back().count);
    CHECK_EQ(static_cast<int64_t>(5), static_cast<int64_t>(player.playlistPositions.back()));

    // Dragged out of the view and dropped where the library accepts.
    const size_t transfers = player.transfers.size();
    notifyView(view, LVN_BEGINDRAG);
    // The button is released at -3000,-3000, each coordinate cast to WORD as MAKELPARAM needs. A
    // drag feedback transfer, then a drop, is expected.
    SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-3000), static_cast<WORD>(-3000)));
    CHECK_EQ(static_cast<int64_t>(transfers + 2), static_cast<int64_t>(player.transfers.size()));
    if (player.transfers.size() == transfers + 2) {
        CHECK_EQ(static_cast<int64_t>(player::kDragFeedback), static_cast<int64_t>(player.transfers[transfers].code));
        CHECK_EQ(static_cast<int64_t>(player::kDrop), static_cast<int64_t>(player.transfers[transfers + 1].code));
    }
    CHECK_EQ(1u, static_cast<unsigned>(plugin.Count("Building DropList")));

    // The title hook knows the share's addresses, and only those.
    WCHAR title[128] = L"";
    player::TitleHook hook{reinterpret_cast<const WCHAR*>(player.enqueuedNames[0].c_str()), title, 128, 0};
    CHECK_EQ(1, static_cast<int>(player.Message(player::kTitleHook, reinterpret_cast<INT_PTR>(&hook))));
    CHECK(std::u16string(reinterpret_cast<const char16_t*>(title)) == u"Artist - Two");
    CHECK_EQ(200, hook.length);
    // Port 1 belongs to no share, so the hook declines with 0.
    const std::u16string elsewhere = u"http://127.0.0.1:1/databases/1/items/2.mp3";
    player::TitleHook other{reinterpret_cast<const WCHAR*>(elsewhere.c_str()), title, 128, 0};
    CHECK_EQ(0, static_cast<int>(player.Message(player::kTitleHook, reinterpret_cast<INT_PTR>(&other))));

    // Map into: a local copy where a pattern finds one, the address
    // otherwise; a playlist file's entries mapped except "#" lines.
    const std::string two = plugin_test::narrow(player.enqueuedNames[0]);
    const std::string one = plugin_test::narrow(player.enqueuedNames[2]);
    // The playlist file holds a "#" header and Two's address. The header is expected to be dropped
    // and the address mapped.
    writeFile(labFile("in.m3u"), "#EXTM3U\r\n" + two + "\r\n");
    DeleteFileA(labFile("mix.m3u").c_str());
    player.playlists = {{u"Mix", widen(labFile("mix.m3u"))}};
    CHECK_EQ(0, static_cast<int>(player.Message(player::kBuildSendTo, 1, 77)));
    CHECK_EQ(1u, static_cast<unsigned>(player.sendToData.size()));
    if (player.sendToData.empty())
        return;
    // The chosen names form a double-null-terminated list: two addresses, the playlist file, and a
    // local path that matches no address.
    const std::string names = two + '\0' + one + '\0' + labFile("in.m3u") + '\0' + "C:\\other.mp3" + '\0' + '\0';
    CHECK_EQ(1, static_cast<int>(player.Message(player::kSendToChosen, 1, reinterpret_cast<INT_PTR>(names.data()),
                                                player.sendToData[0])));
    const std::string local = labFile("local") + "\\Two.mp3";
    // Two is mapped to its local copy and One stays an address, having no local copy. The
    // playlist's entry is mapped again, and the local path passes through unchanged.
    CHECK(lines(readFile(labFile("mix.m3u"))) == (std::vector<std::string>{local, one, local, "C:\\other.mp3"}));

    // A library change reaches the open view.
    CHECK(command(player, "change-alice", "alice-changed"));
    // The three titles are sorted before comparing, so only which titles appear matters, not their
    // order in the view.
    CHECK(pumpUntil(player, [&] {
        std::vector<std::u16string> titles;
        for (int row = 0; row < 3; ++row)
            titles.push_back(cell(view, row, 1));
        std::sort(titles.begin(), titles.end());
        return titles == std::vector<std::u16string>{u"Four", u"Three", u"Two"};
    }));

    // Bob goes and comes back: a new item, a new client, a fresh login.
    const INT_PTR bob = plugin.Child(root, kBob);
    CHECK(plugin.Open(bob) != nullptr);
    // Opening Bob logs a second login after Alice's.
    CHECK(pumpUntil(player, [&] { return plugin.Count(" === daapProcLogin === ") == 2; }));
    CHECK(command(player, "withdraw-bob", "bob-gone"));
    CHECK(pumpUntil(player, [&] { return plugin.Titles(root).size() == 2; }));
    // The withdrawn share's item must be gone from the tree.
    CHECK(player.tree.count(bob) == 0);
    CHECK(command(player, "readd-bob", "bob-back"));
    CHECK(pumpUntil(player, [&] { return plugin.Titles(root).size() == 3; }));
    const INT_PTR newBob = plugin.Child(root, kBob);
    // The re-added share gets a different item id, and opening it logs a third login.
    CHECK(newBob != 0 && newBob != bob);
    CHECK(plugin.Open(newBob) != nullptr);
    CHECK(pumpUntil(player, [&] { return plugin.Count(" === daapProcLogin === ") == 3; }));
}

WINE_TEST(PlaylistsDescendForOlderPlayers)
{
    // Version 0x5036 is below 0x5050, so the playlists come in descending order with All Songs
    // last.
    Plugin plugin(0x5036);
    if (!plugin.ok)
        return;
    StandInPlayer& player = plugin.player;
    const INT_PTR root = plugin.Root();
    CHECK(pumpUntil(player, [&] { return plugin.Child(root, kAlice) != 0; }));
    const INT_PTR alice = plugin.Child(root, kAlice);
    CHECK(plugin.Open(alice) != nullptr);
    CHECK(pumpUntil(player, [&] { return plugin.Titles(alice).size() == 3; }));
    CHECK(plugin.Titles(alice) == (std::vector<std::u16string>{u"Road", u"quiet", u"All Songs"}));
}

WINE_TEST(QuitWhileSongsStreamInReturnsWithTheLogWhole)
{
    std::vector<std::string> logged;
    {
        Plugin plugin(0x5666);
        if (!plugin.ok)
            return;
        StandInPlayer& player = plugin.player;
        const INT_PTR root = plugin.Root();
        CHECK(pumpUntil(player, [&] { return plugin.Child(root, kCarol) != 0; }));
        CHECK(plugin.Open(plugin.Child(root, kCarol)) != nullptr);
        CHECK(pumpUntil(player, [&] { return plugin.Count(" === daapProcLogin === ") == 1; }));
        // A short pump lets songs start streaming, so Quit runs while they are in flight.
        player.Pump(30);
        plugin.player.Quit();
        // ok is cleared so ~Plugin does not call Quit a second time.
        plugin.ok = false;
        logged = plugin.Log();
    }
    CHECK(!logged.empty());
    if (logged.empty())
        return;
    // The quit line must be last, so nothing is logged after quit returns.
    CHECK_EQ(std::string("=== quit() ==="), logged.back());
    // The client was released, once, before the log closed.
    CHECK_EQ(1, static_cast<int>(std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
                 return line.rfind("Deallocate DAPP Client (", 0) == 0;
             })));
}

} // namespace
