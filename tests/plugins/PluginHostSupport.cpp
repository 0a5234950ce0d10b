/*
 * Helpers shared by the plug-in tests, built on Win32 calls. They convert between ANSI and UTF-16
 * strings, build drive Z paths from environment variables, read whole files, split lines and load
 * a plug-in with a lasting reference. loadPinned keeps its pins in a static map for the whole
 * process: the first call for a variable loads the module, and every call then loads it into the
 * given player.
 */
#include "PluginHostSupport.h"

#include <cstdlib>
#include <map>

namespace plugin_test {

std::u16string widen(const std::string& text)
{
    // Each ANSI byte yields at most one UTF-16 unit, so text.size() + 1 holds the result and its
    // terminator.
    std::u16string wide(text.size() + 1, u'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, reinterpret_cast<WCHAR*>(wide.data()),
                                           static_cast<int>(wide.size()));
    // The count includes the terminator; a failure (0) leaves an empty string.
    wide.resize(length > 0 ? length - 1 : 0);
    return wide;
}

std::string narrow(const std::u16string& text)
{
    const auto* wide = reinterpret_cast<const WCHAR*>(text.c_str());
    // This first call only measures. The length includes the terminator, which the final resize
    // drops.
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // On failure the length is 0, and the one-character buffer keeps the resize from underflowing,
    // so the result is empty.
    std::string result(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, result.data(), length, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

std::u16string pluginPath(const char* variable)
{
    const char* unixPath = std::getenv(variable);
    // "/opt/p/x.dll" becomes "Z:\opt\p\x.dll"; an unset variable gives just "Z:".
    std::string path = std::string("Z:") + (unixPath ? unixPath : "");
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return widen(path);
}

std::string roamingFolder()
{
    const std::string ini = stand_in::DefaultIniPath();
    // Cuts the default ini path before its last player folder segment. If that segment is absent,
    // rfind gives npos and the whole path is returned.
    return ini.substr(0, ini.rfind("\\Winamp\\"));
}

std::string readFile(const std::string& path)
{
    // Sharing read and write lets the file be read while another handle still has it open for
    // writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // Stops at end of file (a successful read of 0 bytes) or on a read error, and keeps what was
    // read.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

std::vector<std::string> lines(const std::string& text, bool lineFeedOnly)
{
    const std::string end = lineFeedOnly ? "\n" : "\r\n";
    std::vector<std::string> result;
    size_t start = 0;
    // Text after the last separator is dropped: "a\r\nb" gives {"a"}, and "" gives no lines.
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        result.push_back(text.substr(start, at - start));
    return result;
}

bool loadPinned(stand_in::StandInPlayer& player, const char* variable)
{
    // A function-local static, so the pins outlive every player and test case; entries are keyed
    // by variable name.
    static std::map<std::string, HMODULE> pinned;
    HMODULE& module = pinned[variable];
    // A failed LoadLibraryW leaves the entry null, so the next call tries again.
    if (!module)
        module = LoadLibraryW(reinterpret_cast<const WCHAR*>(pluginPath(variable).c_str()));
    // The player's Load adds a reference on top of the pin, so its unload never brings the count
    // to zero.
    return module && player.Load(pluginPath(variable));
}

} // namespace plugin_test
