// A user of its own for each configuration test: HOME, the XDG folders and
// the Wine prefix all point into one temporary folder, and the previous
// values come back afterwards.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TemporaryFolder.h"

namespace config_test {

class ConfigTestHome {
public:
    // _folder is declared before _user, so it exists when _user is built from it. The data and
    // Wine folders are placed inside it, and DataFolder lies under the data folder.
    ConfigTestHome() : _user(_folder)
    {
        Set("XDG_DATA_HOME", _folder.File("data"));
        Set("WINEPREFIX", _folder.File("wine"));
    }
    ~ConfigTestHome()
    {
        // Values are restored in reverse order, so a name that was Set twice ends at the value it
        // had before the first Set.
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    ConfigTestHome(const ConfigTestHome&) = delete;
    ConfigTestHome& operator=(const ConfigTestHome&) = delete;

    void Set(const std::string& name, const std::string& value)
    {
        // The old value is copied before setenv, which can change what getenv pointed at. An unset
        // variable is saved as nullopt, so the destructor unsets it instead of setting it to
        // empty.
        const char* previous = std::getenv(name.c_str());
        _saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    const std::string& Root() const { return _folder.Path(); }
    const std::string& Home() const { return _user.Home(); }
    const std::string& ConfigHome() const { return _user.ConfigHome(); }
    std::string File(const std::string& name) const { return _folder.File(name); }
    // The program's own folder of this user.
    std::string DataFolder() const { return _folder.File("data/Vizirivo Zivav"); }
    std::string DataFile(const std::string& name) const { return DataFolder() + "/" + name; }

private:
    tpn_test::TemporaryFolder _folder;
    tpn_test::ScopedUserHome _user;
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

inline void WriteFile(const std::string& path, const std::string& contents)
{
    // The stream truncates an existing file; if the folder is missing, nothing is written and
    // nothing is reported.
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, which the missing-file test relies
    // on.
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

inline std::string Document(const std::string& root)
{
    // Only the XML declaration and a newline are put in front; root is used as given.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root;
}

} // namespace config_test
