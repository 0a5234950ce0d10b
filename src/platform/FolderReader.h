// Reading folders and file status for the library scans, behind an interface
// so that tests can make a listing fail half-way.
//
// Symbolic links: an entry that links to a regular file is that file; one
// that links to a folder is never followed (a link back up the tree would
// make a walk endless) and comes as Other, like FIFOs, sockets, devices and
// dangling links. Every implementation is safe to use from one thread per
// listing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum class FileKind { Folder, RegularFile, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    uint64_t size = 0;
    // Seconds since 1970: the birth time where the file system records one,
    // else the modification time (a status change time is no creation time).
    int64_t created = 0;
    int64_t modified = 0;
};

struct FolderEntry {
    std::string name; // the raw bytes of the name, not necessarily UTF-8
    FileStatus status;
};

class FolderListing {
public:
    enum class Step { Entry, End, Failed };
    virtual ~FolderListing() = default;
    // The next entry in the file system's order; "." and ".." never come,
    // nor entries that vanished before their status was read. Failed: the
    // listing broke (error receives its errno) and its end is unknown.
    virtual Step Next(FolderEntry& entry, int& error) = 0;
};

class FolderReader {
public:
    virtual ~FolderReader() = default;
    // Null when the folder cannot be opened (gone, not a folder, not
    // readable), with the errno in `error`.
    virtual std::unique_ptr<FolderListing> Open(const std::string& path, int& error) = 0;
    // The status of path, following symbolic links; false with the errno.
    virtual bool Stat(const std::string& path, FileStatus& status, int& error) = 0;
};

// opendir/readdir with statx.
FolderReader& SystemFolderReader();
