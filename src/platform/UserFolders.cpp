/*
 * Finds the user's home folder, XDG base folders, XDG user folders and Wine roaming folder from
 * the environment, the password database and user-dirs.dirs. An absolute environment value wins;
 * otherwise a path falls back under the home folder. XdgBaseFolder supplies that fallback for each
 * base folder and for WINEPREFIX, and userDirsFolder layers user-dirs.dirs on top of it.
 */
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProductFolder = "Vizirivo Zivav";

bool isAbsolute(const char* path)
{
    return path && path[0] == '/';
}

// The account entry of the user running the program, or nullptr.
const struct passwd* accountEntry(struct passwd& entry, std::vector<char>& buffer)
{
    buffer.resize(16384);
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0)
        return nullptr;
    // A lookup can succeed and still find no entry, in which case `found` is nullptr.
    return found;
}

std::string userName()
{
    struct passwd entry {};
    std::vector<char> buffer;
    const struct passwd* found = accountEntry(entry, buffer);
    // The account name comes first. $USER is used only when the account gives no name, and an
    // unset $USER gives an empty result.
    if (found && found->pw_name && found->pw_name[0])
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// Undoes the shell quoting of a user-dirs.dirs value ("..." with \" \\ \$ \`).
std::string unquote(const std::string& quoted)
{
    std::string text;
    // Skips the first and last characters, the quotes. A backslash makes the next character
    // literal unless that character is the closing quote. Example: "a\"b" becomes a"b.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size())
            ++i;
        text += quoted[i];
    }
    return text;
}

// The folder a user-dirs.dirs line such as XDG_MUSIC_DIR="$HOME/Music" names;
// empty when the file does not set the variable to a usable path.
std::string userDirsEntry(const std::string& file, const std::string& variable, const std::string& home)
{
    std::ifstream input(file);
    std::string line;
    std::string found;
    const std::string prefix = variable + "=\"";
    while (std::getline(input, line)) {
        // Lines that do not start with VAR=" or do not end in a quote are skipped. An empty line
        // fails the compare first, so back() is reached only on non-empty lines.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"')
            continue;
        // The substring starts at the opening quote. Later matching lines overwrite earlier ones,
        // so the last one wins.
        std::string value = unquote(line.substr(variable.size() + 1));
        // substr(5) keeps the slash: "$HOME/Music" with home "/home/a" gives "/home/a/Music".
        // Relative values other than the $HOME forms are ignored.
        if (value.compare(0, 6, "$HOME/") == 0)
            found = home + value.substr(5);
        else if (value == "$HOME")
            found = home;
        else if (isAbsolute(value.c_str()))
            found = value;
    }
    return found;
}

} // namespace

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    struct passwd entry {};
    std::vector<char> buffer;
    const struct passwd* found = accountEntry(entry, buffer);
    if (found && isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

std::string XdgBaseFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* value = std::getenv(variable);
    if (isAbsolute(value))
        return value;
    std::string home = HomeFolder();
    if (home.empty())
        return {};
    return home + "/" + fallbackUnderHome;
}

std::string UserDataFolder()
{
    std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : data + "/" + kProductFolder;
}

std::string UserConfigFolder()
{
    std::string config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config + "/" + kProductFolder;
}

namespace {

// The user-dirs.dirs folder of variable, else home/fallbackName; empty without a home.
std::string userDirsFolder(const char* variable, const char* fallbackName)
{
    std::string home = HomeFolder();
    if (home.empty())
        return {};
    std::string configured =
        userDirsEntry(XdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", variable, home);
    return configured.empty() ? home + "/" + fallbackName : configured;
}

} // namespace

std::string UserMusicFolder()
{
    return userDirsFolder("XDG_MUSIC_DIR", "Music");
}

std::string UserDocumentsFolder()
{
    return userDirsFolder("XDG_DOCUMENTS_DIR", "Documents");
}

std::string WineRoamingFolder()
{
    // WINEPREFIX goes through the same absolute-or-home rule, defaulting to ~/.wine.
    std::string prefix = XdgBaseFolder("WINEPREFIX", ".wine");
    std::string user = userName();
    if (prefix.empty() || user.empty())
        return {};
    return prefix + "/drive_c/users/" + user + "/AppData/Roaming";
}

int FindSubfolder(const std::string& folder, const std::string& name, std::string& subfolder)
{
    if (folder.empty())
        return ENOENT;
    std::string path = folder + "/" + name;
    struct stat status {};
    // stat follows links, so a link to a folder counts as the subfolder.
    if (::stat(path.c_str(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    subfolder = path;
    return 0;
}
