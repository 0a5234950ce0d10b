// Walks one shared root folder tree, or a music player's track list, and
// feeds every folder and supported music file into the full update of the
// local library database: known unchanged files cost one look-up; only new
// or changed files get an XFile, a tag read and a new row.
//
// A scanner lives for one folder scan (all roots) or one player import, on
// the file server's thread, and paces itself: 10 percent of the processor
// normally, more as rows pile up (15 to 30), 60 for a new or changed root,
// 80 for the first scan of an empty database.
//
// Names: only regular files and folders are shared (a FIFO would block a tag
// reader); names starting with '.' are hidden; names that are not UTF-8 are
// skipped, as a converted name could never open the file again. Display
// names show '|', the display-path separator, as U+00A6, while the file
// handles keep the raw name. Files of 4 GiB and more are skipped: sizes
// travel to buddies as 32-bit numbers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "XmlBindingH.h"
#include "library/Pacer.h"
#include "library/PlayerImporter.h"
#include "library/ScanServices.h"

class FileDatabase;

class FileScanner {
public:
    FileScanner(FileDatabase& database, bool databaseWasEmpty, const ScanServices& services = ScanServices());

    // Walks root (its own row first). newRoot: every file is new. fast: the
    // root is new or changed, so the pacer allows more. False when a row
    // could not be added, a listing broke, or shutdown was requested.
    [[nodiscard]] bool ScanRoot(int rootId, bool newRoot, const TpnFilePath& rootPath, const std::string& rootName,
                                bool fast);
    // Takes in a player's tracks, in ascending track id, as rows of root 0
    // whose handle is the track's absolute path. False when a row could not
    // be added or shutdown was requested.
    [[nodiscard]] bool Scan(const TrackLocations& tracks, bool fast);

    // Rows (files and folders) added by the folder walks.
    int Added() const { return _added; }
    // Shared folders (roots) whose listing could not be opened.
    int UnreadableRoots() const { return _unreadableRoots; }

private:
    bool scanFolder(int rootId, bool force, const std::string& rootPath, const std::string& relativeDirectory,
                    const std::vector<std::string>& displayPath, bool fast);
    bool scanSubFolder(const std::string& name, bool force, int rootId, const std::string& rootPath,
                       const std::string& relativePath, const std::vector<std::string>& displayPath, bool fast);
    bool addFile(bool force, uint32_t size, int rootId, const std::string& fullPath, const std::string& relativePath,
                 const std::vector<std::string>& displayPath, const std::string& name, uint32_t created,
                 uint32_t modified);
    void adjustPacer(bool fast);

    FileDatabase& _database;
    bool _databaseWasEmpty;
    ScanServices _services;
    Pacer _pacer;
    int _added = 0;
    int _unreadableRoots = 0;
};

// The XFileType of a path by its extension (case ignored): 0 when it is not
// shared.
int getFileTypeByExtension(const std::string& utf8Path);
// Sets file's type by the extension of path and reads its tags; false when
// the file is not shared.
[[nodiscard]] bool addFileTypeInfo(const TpnFilePath& path, XFile& file, TagReaders& readers);
// A name as shown to buddies: '|' separates display-path components.
std::string DisplayComponent(const std::string& name);
