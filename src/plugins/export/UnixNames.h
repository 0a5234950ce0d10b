// The Unix form of the library's Windows file names, which the peer (a
// native program) can open: "C:\Music\a.mp3" becomes the path Wine maps it
// to, its folder resolved to its real path so that names match the peer's
// own folder scans. A name without a Unix form (a network share, a folder
// that does not exist) has none.
#pragma once

#include <string>

#include "plugins/export/LibraryExport.h"

namespace library_export {

class UnixNames : public NameTranslator {
public:
    void StartListing() override { _lastFolder.clear(); }
    [[nodiscard]] bool Translate(const char16_t* name, size_t length, std::string& written) override;

private:
    // Consecutive names mostly share their folder: its real path is kept
    // for the length of one listing.
    std::string _lastFolder;
    std::string _lastRealFolder;
};

// The Unix form of one Windows path, as Wine maps it (no folder resolved);
// empty when it has none.
std::string UnixPathOf(const char16_t* windowsPath);

}  // namespace library_export
