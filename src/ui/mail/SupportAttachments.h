// The files a support request attaches: found by pattern, copied (a
// database through SQLite's online backup, since the peer may be writing
// it) and gzip-compressed into a private folder that the request deletes
// once the mail is sent.
#pragma once

#include <string>
#include <vector>

// A fresh folder only this user can enter, deleted with its content.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return _path; }

private:
    std::string _path;
};

// The entries of folder whose names match pattern ('*' and '?'), as full
// paths in name order; none when the folder cannot be read.
std::vector<std::string> ExpandPattern(const std::string& folder, const std::string& pattern);

// Writes the gzip form of source to target. False, and no target left
// behind, when source cannot be opened or read to its end or the target
// cannot be written whole.
[[nodiscard]] bool GzipFile(const std::string& source, const std::string& target);

// Copies the SQLite database source to a new file target with the online
// backup, which sees one consistent state even while another connection
// writes. False when source is not a database or cannot be read.
[[nodiscard]] bool CopyDatabase(const std::string& source, const std::string& target);
