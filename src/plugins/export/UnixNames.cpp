/*
 * Turns a Windows drive path into the real Unix path of its file. Wine maps the whole name, and
 * the folder part is then resolved with realpath. The last folder and its resolution are cached
 * until StartListing clears them.
 */
#include "plugins/export/UnixNames.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace library_export {
namespace {

// Frees the text wine_get_unix_file_name allocates on the process heap.
struct ProcessHeapFree {
    void operator()(char* text) const { HeapFree(GetProcessHeap(), 0, text); }
};

}  // namespace

std::string UnixPathOf(const char16_t* windowsPath)
{
    std::unique_ptr<char, ProcessHeapFree> unixPath(
        wine_get_unix_file_name(reinterpret_cast<const WCHAR*>(windowsPath)));
    // A null answer from Wine gives an empty path.
    return unixPath ? std::string(unixPath.get()) : std::string();
}

bool UnixNames::Translate(const char16_t* name, size_t length, std::string& written)
{
    // Only drive paths: a network name would make Wine look on the network.
    if (length < 3 || name[1] != u':' || name[2] != u'\\')
        return false;
    const std::string unixPath = UnixPathOf(name);
    const size_t slash = unixPath.rfind('/');
    // A file directly in the root folder, or a path without a slash, is not listed.
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string folder = unixPath.substr(0, slash);
    // Only a change of folder calls realpath. A failed call also clears the cache, so the next
    // name in that folder is resolved again.
    if (folder != _lastFolder) {
        char real[PATH_MAX];
        if (!realpath(folder.c_str(), real)) {
            _lastFolder.clear();
            return false;
        }
        _lastFolder = folder;
        _lastRealFolder = real;
    }
    // The resolved folder plus the file name and its leading slash.
    written = _lastRealFolder;
    written.append(unixPath, slash, std::string::npos);
    return true;
}

}  // namespace library_export
