// The update server's version file: "VER=" newest version, "MIN=" oldest
// that may still run, "NEW=" installer address, "REL=" release notes
// address, one per line.
#pragma once

#include <string>

struct VersionFileOffer {
    std::string installerUrl;
    std::string installerFileName;
    std::string releaseNotesUrl;
};

enum class VersionFileResult { Unreadable = 0, NoUpdate = 1, Optional = 2, Mandatory = 3 };

// The program's own version, which the file's versions are compared with.
inline constexpr unsigned kProgramVersion = 920;

VersionFileResult ParseVersionFile(const std::string& path, VersionFileOffer& offer,
                                   unsigned programVersion = kProgramVersion);
// Whether name may be a file in the download folder: not empty, "." or
// "..", and free of control characters and of \ : < > " | ? * /.
bool IsSafeInstallerFileName(const std::string& name);
