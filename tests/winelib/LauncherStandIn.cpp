// Installed as the desktop program beside the launcher, it reports how it
// was started, one line per start, to the file TPN_STANDIN_REPORT names:
//   <installation folder>|<WINEPREFIX>|<TPN_USER_WINEPREFIX>
// The first start then starts the program again the way "-restart" does:
// the shell's "open" of "<installation folder>\VizirivoZivav.exe".
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "winelib/InstallationFolder.h"
#include "winelib/WideText.h"

namespace {

std::string Environment(const WCHAR* name) {
    WCHAR value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? Utf8FromWide(value, static_cast<int>(length)) : std::string();
}

int CountLines(const std::string& path) {
    std::ifstream file(path);
    int lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines;
}

}  // namespace

int main() {
    const std::string report = Environment(L"TPN_STANDIN_REPORT");
    InstallationFolder folder;
    if (report.empty() || !FindInstallationFolder(folder))
        return 1;
    const bool first = CountLines(report) == 0;
    std::ofstream(report, std::ios::app) << folder.linuxPath << '|' << Environment(L"WINEPREFIX") << '|'
                                         << Environment(L"TPN_USER_WINEPREFIX") << '\n';
    if (first) {
        const std::u16string program = folder.windowsPath + u"\\VizirivoZivav.exe";
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, L"open", AsWide(program), nullptr, AsWide(folder.windowsPath), SW_HIDE));
        if (result <= 32) {
            std::printf("ShellExecute failed with %d\n", static_cast<int>(result));
            return 1;
        }
    }
    return 0;
}
