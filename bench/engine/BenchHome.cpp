/*
 * Returns the benchmark's folder, either argv[index] or a new unique one from mkdtemp, after
 * pointing HOME, the XDG folders and WINEPREFIX into it.
 */
#include "BenchHome.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

std::string prepareBenchHome(int argc, char** argv, int index, const char* prefix)
{
    std::string folder;
    if (argc > index) {
        folder = argv[index];
        std::filesystem::create_directories(folder);
    } else {
        std::string pattern = std::string(prefix) + ".XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated
        // copy.
        std::vector<char> folderTemplate(pattern.begin(), pattern.end());
        folderTemplate.push_back('\0');
        if (!mkdtemp(folderTemplate.data())) {
            std::perror("mkdtemp");
            return std::string();
        }
        // Made absolute so the variables below do not depend on the current directory.
        folder = std::filesystem::absolute(folderTemplate.data()).string();
    }
    // Each variable becomes "<folder>/<NAME>", for example HOME is set to folder + "/HOME". Any
    // existing value is overwritten, and these subfolders are not created here.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "WINEPREFIX"})
        setenv(name, (folder + "/" + name).c_str(), 1);
    return folder;
}
