/*
 * Reads the update server's version file line by line, keeping the last VER, MIN, NEW and REL
 * values. It then checks that the installer address gives a file name that stays inside the
 * download folder, and compares the versions with the program's own. MIN outranks VER: an oldest
 * allowed version above the program's version makes the update mandatory.
 */
#include "ui/core/VersionFile.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "foundation/TpnLog.h"

namespace {

// An address keeps at most this many characters.
constexpr size_t kUrlLimit = 4092;

// Only the leading digits count: "921a" gives 921, and no digits gives 0.
unsigned ReadNumber(const std::string& value) {
    size_t digits = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
        ++digits;
    return static_cast<unsigned>(std::strtoul(value.substr(0, digits).c_str(), nullptr, 10));
}

std::string ReadUrl(std::string value) {
    // Drops trailing control characters, such as the carriage return of a CRLF line.
    while (!value.empty() && static_cast<unsigned char>(value.back()) < 32)
        value.pop_back();
    if (value.size() > kUrlLimit)
        value.resize(kUrlLimit);
    return value;
}

} // namespace

bool IsSafeInstallerFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127 || std::string_view("\\/:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

VersionFileResult ParseVersionFile(const std::string& path, VersionFileOffer& offer, unsigned programVersion) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        TPN_LOG(TPN_ERROR, "Could not open the downloaded version file");
        return VersionFileResult::Unreadable;
    }
    unsigned newest = 0;
    unsigned oldest = 0;
    std::string installerUrl;
    std::string releaseNotesUrl;
    std::string line;
    while (std::getline(file, line)) {
        // A key takes four characters, so a shorter line cannot hold one. Keys match in any case,
        // and a later line overrides an earlier one.
        if (line.size() < 4)
            continue;
        const std::string value = line.substr(4);
        if (strncasecmp(line.c_str(), "VER=", 4) == 0)
            newest = ReadNumber(value);
        else if (strncasecmp(line.c_str(), "MIN=", 4) == 0)
            oldest = ReadNumber(value);
        else if (strncasecmp(line.c_str(), "NEW=", 4) == 0)
            installerUrl = ReadUrl(value);
        else if (strncasecmp(line.c_str(), "REL=", 4) == 0)
            releaseNotesUrl = ReadUrl(value);
    }
    // Both the newest version and the installer address are needed; without them the file is
    // unreadable even when MIN is set.
    if (newest == 0 || installerUrl.empty()) {
        TPN_LOG(TPN_ERROR, "Could not parse the version file <%s>", path.c_str());
        return VersionFileResult::Unreadable;
    }
    offer.installerUrl = installerUrl;
    if (!releaseNotesUrl.empty()) {
        offer.releaseNotesUrl = releaseNotesUrl;
        TPN_LOG(TPN_INFO, "Version file release notes URL: <%s>", releaseNotesUrl.c_str());
    } else {
        TPN_LOG(TPN_WARNING, "Version file did not contain URL to release notes");
    }
    // The name is what follows the last slash, so an address ending in a slash gives an empty
    // name, which is refused.
    const size_t slash = installerUrl.rfind('/');
    // The name becomes a path in the download folder: it must stay there.
    if (slash == std::string::npos || !IsSafeInstallerFileName(installerUrl.substr(slash + 1))) {
        TPN_LOG(TPN_ERROR, "Could not parse installer filename from URL <%s>", installerUrl.c_str());
        return VersionFileResult::Unreadable;
    }
    offer.installerFileName = installerUrl.substr(slash + 1);
    // With the program at 920, MIN=930 makes the update mandatory whatever VER says; VER=921 alone
    // makes it optional, and VER=920 offers nothing.
    if (oldest != 0 && oldest > programVersion) {
        TPN_LOG(TPN_ERROR, "Software must be upgraded to version %d run", static_cast<int>(oldest));
        return VersionFileResult::Mandatory;
    }
    if (newest > programVersion) {
        TPN_LOG(TPN_WARNING, "Optional software update %d is available", static_cast<int>(newest));
        return VersionFileResult::Optional;
    }
    TPN_LOG(TPN_INFO, "No new version detected. Going back to sleep for a while....");
    return VersionFileResult::NoUpdate;
}
