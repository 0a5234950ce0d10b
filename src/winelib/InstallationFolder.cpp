/*
 * Finds the program's folder in both Windows and Linux form from the main module's path, cutting
 * each path at its last separator.
 */
#include "winelib/InstallationFolder.h"

#include <windows.h>

#include <memory>

#include "winelib/WideText.h"

namespace {

// Frees the text wine_get_unix_file_name allocates on the process heap.
struct ProcessHeapFree {
    void operator()(char* text) const { HeapFree(GetProcessHeap(), 0, text); }
};

}  // namespace

bool FindInstallationFolder(InstallationFolder& folder) {
    // Long paths: up to 32767 units.
    std::u16string path(32768, u'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, reinterpret_cast<WCHAR*>(path.data()), static_cast<DWORD>(path.size()));
    // A length equal to the buffer size means the path was cut short.
    if (length == 0 || length >= path.size())
        return false;
    path.resize(length);
    const size_t windowsSlash = path.rfind(u'\\');
    if (windowsSlash == std::u16string::npos)
        return false;
    std::unique_ptr<char, ProcessHeapFree> linuxPath(wine_get_unix_file_name(AsWide(path)));
    if (!linuxPath)
        return false;
    const std::string linuxFile = linuxPath.get();
    const size_t linuxSlash = linuxFile.rfind('/');
    if (linuxSlash == std::string::npos)
        return false;
    folder.windowsPath = path.substr(0, windowsSlash);
    // A module at the root keeps "/" instead of an empty path: "/prog.exe" gives "/".
    folder.linuxPath = linuxFile.substr(0, linuxSlash == 0 ? 1 : linuxSlash);
    return true;
}
