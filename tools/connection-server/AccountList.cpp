/*
 * Loads name:password pairs from a text file into a map keyed by lower-cased name, and checks
 * logins against that map. While the map is empty, because Load was never called or found only
 * comments, Accepts lets every name through.
 */
#include "AccountList.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

std::string lowerCase(std::string text)
{
    // Each byte passes through unsigned char, which keeps std::tolower defined for bytes above
    // 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool AccountList::Load(const std::string& path, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read the accounts file " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // Dropping a trailing CR makes files with CRLF line ends yield the same passwords.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t colon = line.find(':');
        // Only the first colon splits, so "alice:a:b" stores "a:b". An empty name is rejected, but
        // an empty password is not.
        if (colon == std::string::npos || colon == 0) {
            error = path + ":" + std::to_string(number) + ": expected name:password";
            return false;
        }
        // A later line for the same name, in any letter case, overwrites the earlier one.
        _passwordByName[lowerCase(line.substr(0, colon))] = line.substr(colon + 1);
    }
    return true;
}

bool AccountList::Accepts(const std::string& name, const std::string& password) const
{
    if (_passwordByName.empty())
        return true;
    auto found = _passwordByName.find(lowerCase(name));
    return found != _passwordByName.end() && found->second == password;
}
