// The accounts the server accepts: "name:password" lines of a text file.
// Names compare without regard to letter case, passwords exactly. An empty
// list (no file given) accepts every name and password.
#pragma once

#include <map>
#include <string>

class AccountList {
public:
    // Reads `path`; blank lines and lines starting with '#' are skipped. False
    // with `error` set when the file cannot be read or a line has no ':'.
    bool Load(const std::string& path, std::string& error);
    bool Accepts(const std::string& name, const std::string& password) const;

private:
    std::map<std::string, std::string> _passwordByName; // names in lower case
};
