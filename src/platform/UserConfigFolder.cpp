/*
 * Builds the settings folder path from XDG_CONFIG_HOME, then $HOME, then the account's home folder
 * in the password database, checked in that order. Environment values that are not absolute are
 * skipped.
 */
#include "platform/UserConfigFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProductFolder = "Vizirivo Zivav";

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    // Empty when getpwuid_r fails or finds no entry for the user, and the caller then returns
    // empty too.
    return {};
}

} // namespace

std::string UserConfigFolder()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/')
        return std::string(configHome) + "/" + kProductFolder;
    std::string home = homeFolder();
    if (home.empty())
        return {};
    return home + "/.config/" + kProductFolder;
}
