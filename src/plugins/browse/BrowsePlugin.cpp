// The browsing plug-in's record, start-up, shutdown, configuration and the
// dispatch of the library's messages. Runs on the player's window thread.
#include "plugins/browse/BrowseShell.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugins/browse/DebugLog.h"
#include "plugins/browse/PlayerHandOff.h"
#include "plugins/browse/SongViews.h"
#include "plugins/export/UnixNames.h"

namespace browse {
namespace {

// Profile values longer than 1023 characters are cut to fit this buffer with its terminator.
constexpr size_t kValueLength = 1024;

int __cdecl init();
void __cdecl quit();
INT_PTR __cdecl daapPluginMessageProc(int message, INT_PTR first, INT_PTR second, INT_PTR third);

char description[] = "Vizirivo Zivav WinAmp Plugin 1.0";

// The window and instance fields stay null until the player fills them before calling init.
// Everything here reads them through pluginRecord().
player::LibraryPlugin plugin = {
    player::kLibraryPluginVersion, description, init, quit, daapPluginMessageProc, nullptr, nullptr, nullptr,
};

// Non-null from the start of init to the end of quit. state() dereferences it without a check, so
// helpers may only run in that span.
PluginState* current = nullptr;

void log(const std::string& line)
{
    browseLog().Line(line);
}

std::string hexHandle(const void* handle)
{
    return "0x" + hexText(reinterpret_cast<uintptr_t>(handle));
}

// Reads from configFile, so configFile must be set before any call; an absent key gives fallback.
std::string profileString(const char* section, const char* key, const char* fallback)
{
    char value[kValueLength] = {};
    (void)GetPrivateProfileStringA(section, key, fallback, value, sizeof value, state().configFile.c_str());
    return value;
}

// Maps are read as map1 to mapN from the maps section, with N taken from the maps count. Empty
// entries are skipped, so the kept list can be shorter than N.
void readConfiguration()
{
    PluginState& plugin = state();
    plugin.savePath = profileString("ze_veda", "savepath", "");
    plugin.saveFormat =
        profileString("ze_veda", "saveformat", "%artist%\\%album%\\$num(%tracknumber%,2)-%title%.$fileext(%filename%)");
    const int count = static_cast<int>(GetPrivateProfileIntA("ze_veda", "maps", 0, plugin.configFile.c_str()));
    if (count <= 0)
        return;
    log("loading " + std::to_string(count) + " maps");
    for (int i = 1; i <= count; ++i) {
        const std::string key = "map" + std::to_string(i);
        std::string value = profileString("maps", key.c_str(), "");
        log(key + " = " + value);
        if (!value.empty())
            plugin.maps.push_back(std::move(value));
    }
}

// Creates each missing folder of the path below its drive; the lines to log.
std::vector<std::string> makeFolders(const std::string& path)
{
    std::vector<std::string> created;
    // The search starts at index 3 to pass the drive prefix. For C:\a\b it tries C:\a, then the
    // whole path once find returns npos. Folders that already exist, and creations that fail,
    // produce no line.
    for (size_t slash = path.find('\\', 3); ; slash = path.find('\\', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES && CreateDirectoryA(folder.c_str(), nullptr))
            created.push_back("Created folder " + folder);
        if (slash == std::string::npos)
            return created;
    }
}

void openLog(const std::vector<std::string>& created)
{
    // The log lives in the data folder, so makeFolders runs first and its lines are written here
    // once the log is open. An unconvertible path or a failed open leaves logging closed.
    const std::u16string logPath = widen(state().dataFolder + "\\debuglog.txt", CP_ACP);
    const std::string unixPath = library_export::UnixPathOf(logPath.c_str());
    if (unixPath.empty() || !browseLog().Open(unixPath))
        return;
    for (const std::string& line : created)
        log(line);
}

void logStart()
{
    PluginState& plugin = state();
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    log(std::string("=== init() === ") + stamp);
    log("ze_veda version  1.0");
    log("WinAmp  version  0x" + hexText(static_cast<uint32_t>(plugin.playerVersion)));
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    (void)GetVersionExA(&version);
    // os2k is set for an NT platform of major version 5 or later.
    const bool os2k = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5;
    log("Windows version  " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
        " (build " + std::to_string(version.dwBuildNumber) + ")  platformId=" + std::to_string(version.dwPlatformId) +
        " os2k=" + (os2k ? "1" : "0"));
    log("conf_file         = " + plugin.iniFile);
    log("hwndLibraryParent = " + hexHandle(pluginRecord().libraryWindow));
    log("hwndWinampParent  = " + hexHandle(pluginRecord().mainWindow));
    log("hwndTreeview      = " + hexHandle(GetDlgItem(pluginRecord().libraryWindow, 1021)));
}

// The header images of the song lists: two small icons of the shell.
HIMAGELIST headerImages()
{
    // Creates 8-by-8 images in 32-bit colour with a mask, with room for two. An icon that cannot
    // be extracted is skipped, so the list may hold fewer.
    HIMAGELIST images = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 2, 0);
    if (!images)
        return nullptr;
    for (UINT index : {1u, 2u}) {
        HICON icon = ExtractIconA(pluginRecord().instance, "shell32.dll", index);
        if (icon) {
            (void)ImageList_AddIcon(images, icon);
            // ImageList_AddIcon copies the icon, so the original is destroyed here.
            DestroyIcon(icon);
        }
    }
    return images;
}

// Test runs shorten every period: "dns,view,idle,poll,steps,step" in ms.
void readTimings(BrowseTimings& timings)
{
    const char* text = std::getenv("TPN_BROWSE_TIMINGS");
    // Parsed into a fresh record and copied only when all six numbers match, for example
    // 10,20,30,40,5,6; otherwise the existing values stay.
    BrowseTimings read;
    if (text && std::sscanf(text, "%d,%d,%d,%d,%d,%d", &read.dnsTimerMs, &read.viewTimerMs, &read.viewIdleMs,
                            &read.pollMs, &read.idleSteps, &read.idleStepMs) == 6)
        timings = read;
}

int32_t addTreeImage(int resource)
{
    // Index -1 asks the player for a new image, and the player's answer is that image's index.
    player::TreeImage image{pluginRecord().instance, resource, -1, 1, 0, 0};
    return static_cast<int32_t>(libraryMessage(&image, player::kTreeAddImage));
}

int __cdecl init()
{
    try {
        // current is set first because every helper below reaches the state through state().
        current = new PluginState;
        PluginState& plugin = state();
        readTimings(plugin.timings);
        const char* ini = reinterpret_cast<const char*>(
            SendMessageA(pluginRecord().mainWindow, player::kPlayerMessage, 0, player::kGetIniFile));
        // The answer is bounded to MAX_PATH characters. A null answer leaves the ini path empty,
        // and with no backslash iniDirectory is empty too.
        plugin.iniFile = ini ? std::string(ini, strnlen(ini, MAX_PATH)) : std::string();
        const size_t slash = plugin.iniFile.rfind('\\');
        plugin.iniDirectory = slash == std::string::npos ? std::string() : plugin.iniFile.substr(0, slash);
        plugin.playerVersion =
            static_cast<int32_t>(SendMessageA(pluginRecord().mainWindow, player::kPlayerMessage, 0, player::kGetVersion));
        char rootTitle[] = "Vizirivo Zivav";
        // titleLength is 0 because the title is given rather than read into; hasChildren is 1.
        player::TreeItem root{sizeof(player::TreeItem), 0, 0, rootTitle, 0, 1, 0};
        plugin.rootId = libraryMessage(&root, player::kTreeAdd);
        plugin.shareImage = addTreeImage(113);
        plugin.playlistImage = addTreeImage(111);
        // configFile and dataFolder are built from iniDirectory, so they must follow the ini
        // query. readConfiguration runs after openLog and logStart so that its lines reach the
        // log.
        plugin.configFile = plugin.iniDirectory + "\\plugins\\ze_veda.ini";
        plugin.dataFolder = plugin.iniDirectory + "\\plugins\\ze_veda";
        openLog(makeFolders(plugin.dataFolder));
        logStart();
        readConfiguration();
        plugin.headerImages = headerImages();
        if (!createMessageWindow())
            log("ERROR! Cannot create the message window");
        // The timer has no window, so checkDNSEvents is called for the id kept in dnsTimer, which
        // quit kills.
        plugin.dnsTimer = SetTimer(nullptr, 0, static_cast<UINT>(plugin.timings.dnsTimerMs), checkDNSEvents);
        startBrowsing();
        daapInit();
    } catch (...) {
        // Out of memory at start: the plug-in stays without shares.
    }
    // init answers 0 even after an exception. current then stays set, so quit runs its full
    // teardown on the partly built state.
    return 0;
}

void __cdecl quit()
{
    // Nothing to do when init never created the state.
    if (!current)
        return;
    try {
        PluginState& plugin = state();
        // Browsing and the timer stop first, so no new events arrive while views and servers are
        // torn down.
        dnssdRelease(plugin.browse);
        plugin.browse = nullptr;
        if (plugin.dnsTimer)
            KillTimer(nullptr, plugin.dnsTimer);
        closeViewsOf(nullptr);
        // The network threads end before anything they touch is freed.
        clearServers();
        {
            // The lock is held only for the clear and is released before the window is destroyed.
            std::lock_guard guard(plugin.model.Lock());
            plugin.model.allSongsView.Clear();
        }
        destroyMessageWindow();
        daapCleanup();
        if (plugin.headerImages)
            ImageList_Destroy(plugin.headerImages);
        log(" -- clearing alloc config data -- ");
        log("=== quit() ===");
    } catch (...) {
    }
    // Closing the log and freeing the state sit outside the try, so both happen even when a
    // teardown step throws.
    browseLog().Close();
    delete current;
    current = nullptr;
}

INT_PTR __cdecl daapPluginMessageProc(int message, INT_PTR first, INT_PTR second, INT_PTR third)
{
    try {
        // Send-to messages are acted on only when first is 1, and kConfigure opens the player's
        // preferences and answers 1. The drag, drop and hook messages are only logged and answer
        // 0.
        switch (message) {
        case player::kCreateView:
            return reinterpret_cast<INT_PTR>(createView(first, reinterpret_cast<HWND>(second)));
        case player::kTreeDrag:
            log("ML_MSG_TREE_ONDRAG");
            return 0;
        case player::kTreeDrop:
            log("ML_MSG_TREE_ONDROP");
            return 0;
        case player::kBuildSendTo:
            return first == 1 ? buildSendTo(second) : 0;
        case player::kSendToChosen:
            return first == 1 ? mapInto(reinterpret_cast<const char*>(second), third) : 0;
        case player::kTitleHook:
            return titleHook(reinterpret_cast<player::TitleHook*>(first));
        case player::kConfigure:
            (void)SendMessageA(pluginRecord().mainWindow, player::kPlayerMessage, 0, player::kOpenPreferences);
            return 1;
        case player::kHookExtendedInfo:
            log("ML_IPC_HOOKEXTINFO");
            return 0;
        case player::kOkToQuit:
            log("IPC_HOOK_OKTOQUIT");
            return 0;
        default:
            return 0;
        }
    } catch (...) {
        // An exception never crosses back into the player; the message simply answers 0.
        return 0;
    }
}

} // namespace

PluginState& state()
{
    return *current;
}

player::LibraryPlugin& pluginRecord()
{
    return plugin;
}

LRESULT libraryMessage(const void* record, LPARAM code)
{
    // The record's address travels as wParam and the code as lParam of the library message.
    return SendMessageA(plugin.libraryWindow, player::kLibraryMessage, reinterpret_cast<WPARAM>(record), code);
}

LRESULT libraryMessage(WPARAM value, LPARAM code)
{
    return SendMessageA(plugin.libraryWindow, player::kLibraryMessage, value, code);
}

std::u16string widen(const std::string& text, UINT codePage)
{
    // One UTF-16 unit per input byte, plus a terminator, is enough for UTF-8 and the ANSI code
    // pages, since no byte sequence there yields more units than bytes.
    std::u16string wide(text.size() + 1, u'\0');
    int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, reinterpret_cast<WCHAR*>(wide.data()),
                                     static_cast<int>(wide.size()));
    // The returned count includes the terminator, so one is taken off; a failed conversion gives
    // an empty string.
    wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return wide;
}

std::string narrow(const std::u16string& text, UINT codePage)
{
    const auto* source = reinterpret_cast<const WCHAR*>(text.c_str());
    // The first call sizes the result, terminator included. On failure the length is 0 and a
    // one-character buffer is used, so the resize below leaves an empty string.
    const int length = WideCharToMultiByte(codePage, 0, source, -1, nullptr, 0, nullptr, nullptr);
    std::string result(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    (void)WideCharToMultiByte(codePage, 0, source, -1, result.data(), length, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

std::string toCodePage(const std::string& utf8)
{
    // Converts UTF-8 to the ANSI code page through UTF-16; characters the code page lacks become
    // its default character.
    return narrow(widen(utf8, CP_UTF8), CP_ACP);
}

} // namespace browse

extern "C" player::LibraryPlugin* __cdecl winampGetMediaLibraryPlugin()
{
    // The player calls this export and fills the window and instance fields of the returned static
    // record before calling init.
    return &browse::plugin;
}
