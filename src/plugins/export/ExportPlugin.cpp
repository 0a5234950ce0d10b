// The library export plug-in: on load, and then at most once a minute when
// the library's file list changed, it writes the list for the peer. It has
// no window, tree item or setting, and answers 0 to every message.
//
// Everything runs on the player's window thread (init, quit, the thread-less
// timer); the state below is touched by nothing else.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugins/PlayerInterface.h"
#include "plugins/export/LibraryExport.h"
#include "plugins/export/UnixNames.h"

namespace {

using namespace library_export;

constexpr UINT kTimerPeriod = 60000;
constexpr int32_t kMaximumResults = 20000;
// The player's own path limit; longer ini paths disable the plug-in.
constexpr size_t kMaximumPath = 260;

int __cdecl exportPluginInit();
void __cdecl exportPluginQuit();
INT_PTR __cdecl exportPluginMessageProc(int, INT_PTR, INT_PTR, INT_PTR);

char description[] = "VizirivoZivav Library v1.0";

player::LibraryPlugin plugin = {
    player::kLibraryPluginVersion, description, exportPluginInit, exportPluginQuit, exportPluginMessageProc,
    nullptr, nullptr, nullptr,
};

struct ExportState {
    explicit ExportState(std::string path) : exporter(std::move(path), clock, names) {}
    SystemClock clock;
    UnixNames names;
    LibraryExporter exporter;
};

ExportState* state = nullptr;
UINT_PTR timer = 0;

// "<ini folder>\Plugins\ml\<export name>" in Windows form, empty when the
// player's ini path gives none.
std::string exportWindowsPath()
{
    const char* ini = reinterpret_cast<const char*>(
        SendMessageA(plugin.mainWindow, player::kPlayerMessage, 0, player::kGetIniFile));
    if (!ini)
        return {};
    const size_t length = strnlen(ini, kMaximumPath + 1);
    if (length == 0 || length > kMaximumPath)
        return {};
    const std::string iniPath(ini, length);
    const size_t slash = iniPath.rfind('\\');
    if (slash == std::string::npos)
        return {};
    std::string path = iniPath.substr(0, slash + 1) + "Plugins\\ml\\" + LibraryExporter::kFileName;
    return path.size() > kMaximumPath ? std::string() : path;
}

std::string exportUnixPath()
{
    const std::string windowsPath = exportWindowsPath();
    if (windowsPath.empty())
        return {};
    WCHAR wide[kMaximumPath + 1];
    if (MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, kMaximumPath + 1) == 0)
        return {};
    return UnixPathOf(reinterpret_cast<const char16_t*>(wide));
}

// Runs the library query and exports its names; the results are released on
// every path.
bool runExport(bool force)
{
    static const WCHAR queryText[] = L"filename != \"\" & !filename isempty";
    player::LibraryQuery query = {queryText, kMaximumResults, {nullptr, 0, 0}};
    const LRESULT answer = SendMessageW(plugin.libraryWindow, player::kLibraryMessage,
                                        reinterpret_cast<WPARAM>(&query), player::kRunQuery);
    bool exported = false;
    if (answer == 1) {
        try {
            const NameList names = {query.results.items, sizeof(player::LibraryItem),
                                    query.results.count > 0 ? static_cast<size_t>(query.results.count) : 0};
            exported = state->exporter.Export(names, force);
        } catch (...) {
            // Out of memory: the next tick tries again.
        }
    }
    SendMessageW(plugin.libraryWindow, player::kLibraryMessage, reinterpret_cast<WPARAM>(&query),
                 player::kReleaseQuery);
    return exported;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (state && state->exporter.IsDue())
        (void)runExport(false);
}

int __cdecl exportPluginInit()
{
    try {
        const std::string path = exportUnixPath();
        if (path.empty())
            return 0;
        state = new ExportState(path);
    } catch (...) {
        return 0;
    }
    (void)runExport(true);
    timer = SetTimer(nullptr, 0, kTimerPeriod, onTimer);
    return 0;
}

void __cdecl exportPluginQuit()
{
    if (timer != 0)
        KillTimer(nullptr, timer);
    timer = 0;
    delete state;
    state = nullptr;
}

INT_PTR __cdecl exportPluginMessageProc(int, INT_PTR, INT_PTR, INT_PTR)
{
    return 0;
}

}  // namespace

extern "C" player::LibraryPlugin* __cdecl winampGetMediaLibraryPlugin()
{
    return &plugin;
}
