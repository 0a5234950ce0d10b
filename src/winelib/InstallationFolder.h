// The folder the program was installed in: the folder of its main module.
//
// Under Wine, /proc/self/exe names Wine's loader and argv[0] is a Windows
// path, so the folder comes from GetModuleFileNameW, turned into a Linux path
// by Wine. The launcher script lives in this folder, beside the module.
#pragma once

#include <string>

struct InstallationFolder {
    // As Windows programs see it, without a closing backslash ("Z:\opt\app").
    std::u16string windowsPath;
    // As Linux sees it, UTF-8, without a closing slash ("/opt/app").
    std::string linuxPath;
};

// False when the module's path cannot be read or has no Linux form.
[[nodiscard]] bool FindInstallationFolder(InstallationFolder& folder);
