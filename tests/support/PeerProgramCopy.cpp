/*
 * Places the program at target by hard link, falling back to an overwriting copy when linking
 * fails, and then copies libMfAudioDecoder.so beside it. The copies throw std::filesystem errors
 * on failure.
 */
#include "support/PeerProgramCopy.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tpn_test {

void InstallPeerProgram(const std::string& program, const std::string& target)
{
    fs::create_directories(fs::path(target).parent_path());
    // A hard link keeps the build tree's path out of /proc/<pid>/exe.
    std::error_code linkError;
    fs::create_hard_link(program, target, linkError);
    if (linkError)
        fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    const fs::path decoder = fs::path(program).parent_path() / "libMfAudioDecoder.so";
    fs::copy_file(decoder, fs::path(target).parent_path() / decoder.filename(), fs::copy_options::overwrite_existing);
}

} // namespace tpn_test
