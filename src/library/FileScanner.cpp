/*
 * Turns shared folder trees and player track lists into rows of the file database. ScanRoot writes
 * the root's own row and then hands off to scanFolder. scanFolder lists each folder, skips
 * unwanted entries, and recurses through scanSubFolder, which writes a folder row before
 * descending. addFile and Scan first ask CheckFile whether a path needs work, and only then build
 * an XFile, read its tags through addFileTypeInfo and store it with AddOrUpdateFile. adjustPacer
 * sets the processor share before every entry, from the database state, the fast flag and the
 * running count of added rows; inside a walk, only a failed database write or a broken listing
 * makes it return false.
 */
#include "library/FileScanner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/TpnLog.h"
#include "foundation/TpnWrapUnicode.h"
#include "library/FileDatabase.h"

namespace {

// The hidden attribute as the skip line reports it: a leading '.' hides a name.
constexpr unsigned int kHiddenAttribute = 0x2;
// Sizes travel as 32-bit numbers.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;
// Longest extension that is looked up; anything longer counts as unknown, so the copy loop below
// never has to take a long tail.
constexpr size_t kMaxExtensionLength = 10;

const std::unordered_map<std::string, int>& fileTypeTable()
{
    // Built once, on first use. Keys are lower case because the lookup lowercases first, and three
    // spellings share FILETYPE_M4A, so FILETYPE_ALAC never comes out of this table.
    static const std::unordered_map<std::string, int> table = {
        {"m4p", FILETYPE_M4P}, {"m4v", FILETYPE_M4V}, {"m4a", FILETYPE_M4A}, {"aac", FILETYPE_M4A},
        {"alac", FILETYPE_M4A}, {"mp3", FILETYPE_MP3}, {"wma", FILETYPE_WMA},
    };
    return table;
}

bool isUtf8(const std::string& text)
{
    // Passes the bytes as unsigned, with the length narrowed to int, to the foundation validator.
    return isValidUtf8(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// A name that is not UTF-8, printable in a log line.
std::string escapedName(const std::string& name)
{
    std::string text;
    // Bytes below 0x80 pass unchanged; every other byte becomes four printable characters, a
    // backslash, 'x' and two upper-case hex digits.
    for (unsigned char c : name) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            // Five bytes hold the backslash, the 'x', two hex digits and the terminating NUL.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

// Examples: ("", "a.mp3") gives "a.mp3", ("/music/", "a.mp3") gives "/music/a.mp3", and ("/music",
// "a.mp3") inserts the slash; the empty case keeps a root's direct children free of a leading
// slash in their relative paths.
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

std::unique_ptr<XFile> newXFile(const std::vector<std::string>& displayPath, const std::string& name,
                                uint32_t created, uint32_t modified, uint32_t size, bool isFolder)
{
    // Every new row starts with id 0. A folder gets size 0 and FILETYPE_FOLDER; a file stays
    // FILETYPE_UNKNOWN until addFileTypeInfo sets its type.
    auto file = std::make_unique<XFile>();
    file->id = 0;
    file->displayPath = displayPath;
    file->displayName = name;
    file->dateCreated = created;
    file->dateModified = modified;
    file->isFolder = isFolder;
    file->size = isFolder ? 0 : size;
    file->fileType = isFolder ? FILETYPE_FOLDER : FILETYPE_UNKNOWN;
    return file;
}

void setUsage(XFile& file)
{
    file.usage = file.displayName == "AlbumArtSmall.jpg" ? XFILE_USAGE_SMALL_ALBUM_ART_FOR_DIRECTORY_CONTENT
                                                          : XFILE_USAGE_NONE;
}

} // namespace

int getFileTypeByExtension(const std::string& utf8Path)
{
    // Only the last dot decides, so "a.b.MP3" looks at "MP3"; a path without any dot is unknown.
    const size_t dot = utf8Path.rfind('.');
    if (dot == std::string::npos)
        return FILETYPE_UNKNOWN;
    std::string extension;
    // Lowercases ASCII A–Z only, and stops after kMaxExtensionLength + 2 characters, which is
    // already enough for the size test to reject the name; e.g. "x.ABCDEFGHIJKLMNOP" copies 12
    // characters and gives unknown.
    for (size_t i = dot + 1; i < utf8Path.size() && extension.size() < kMaxExtensionLength + 2; ++i) {
        const char c = utf8Path[i];
        extension += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (extension.size() > kMaxExtensionLength)
        return FILETYPE_UNKNOWN;
    const auto found = fileTypeTable().find(extension);
    return found == fileTypeTable().end() ? FILETYPE_UNKNOWN : found->second;
}

bool addFileTypeInfo(const TpnFilePath& path, XFile& file, TagReaders& readers)
{
    // The type comes only from the extension of the native path.
    file.fileType = static_cast<XFileType>(getFileTypeByExtension(path.ToNative()));
    TPN_ASSERT(file.fileType != FILETYPE_ALAC);
    // Each supported type goes to its tag reader, and the reader's result is returned; the three
    // MP4-family types share one reader.
    switch (file.fileType) {
    case FILETYPE_M4P:
    case FILETYPE_M4V:
    case FILETYPE_M4A:
        return readers.ReadMp4(file, path);
    case FILETYPE_MP3:
        return readers.ReadMp3(file, path);
    case FILETYPE_WMA:
        return readers.ReadWma(file, path);
    // Unknown and invalid types are logged and refused, so every caller skips the file without
    // failing.
    case FILETYPE_UNKNOWN:
        TPN_PORT_LOG(TPN_WARNING, "addFileTypeInfo: Unknown file type for <%s>", path.ToNative().c_str());
        return false;
    case FILETYPE_INVALID:
        TPN_PORT_LOG(TPN_ERROR, "addFileTypeInfo: got an FILETYPE_INVALID for <%s>", path.ToNative().c_str());
        return false;
    default:
        TPN_ASSERT(false);
        return false;
    }
}

std::string DisplayComponent(const std::string& name)
{
    std::string shown;
    // Copies byte by byte and replaces only '|' with a two-byte sequence, so the result can grow
    // past the reserved size.
    shown.reserve(name.size());
    for (char c : name) {
        if (c == '|')
            shown += "\xC2\xA6";
        else
            shown += c;
    }
    return shown;
}

// The pacer starts at 10 percent on the services' clock; adjustPacer resets the share before every
// entry.
FileScanner::FileScanner(FileDatabase& database, bool databaseWasEmpty, const ScanServices& services)
    : _database(database), _databaseWasEmpty(databaseWasEmpty), _services(services), _pacer(10, *services.clock)
{
}

void FileScanner::adjustPacer(bool fast)
{
    // The first matching case wins: an empty database gives 80, otherwise fast gives 60, otherwise
    // the rows added so far decide, e.g. 200 gives 20 and 600 gives 30. Scan never raises _added,
    // so a player import stays at 10 unless it is fast or the database was empty.
    uint32_t percent = 10;
    if (_databaseWasEmpty)
        percent = 80;
    else if (fast)
        percent = 60;
    else if (_added > 512)
        percent = 30;
    else if (_added > 256)
        percent = 25;
    else if (_added > 128)
        percent = 20;
    else if (_added > 64)
        percent = 15;
    _pacer.SetPercent(percent);
    // Pace runs on every call, so each listed entry and each new track passes through the pacer.
    _pacer.Pace();
}

bool FileScanner::ScanRoot(int rootId, bool newRoot, const TpnFilePath& rootPath, const std::string& rootName,
                           bool fast)
{
    const std::string root = rootPath.ToNative();
    const std::string name = DisplayComponent(rootName);
    TPN_PORT_LOG(TPN_INFO, "Scan root: abs:<%s> - rel:<%s>", root.c_str(), "");
    // CheckFile on the empty relative path, as a folder, decides whether the root's own row is
    // written; a failed write returns before any listing.
    if (_database.CheckFile(rootId, newRoot, "", 0, 0, true) &&
        !_database.AddOrUpdateFile(newXFile({}, name, 0, 0, 0, true), rootId, ""))
        return false;
    if (_database.MustShutdown())
        return false;
    // The display path of the root's children begins with the root's shown name.
    return scanFolder(rootId, newRoot, root, "", {name}, fast);
}

bool FileScanner::scanFolder(int rootId, bool force, const std::string& rootPath, const std::string& relativeDirectory,
                             const std::vector<std::string>& displayPath, bool fast)
{
    // For the root itself relativeDirectory is empty, so directory is just rootPath.
    const std::string directory = joinPath(rootPath, relativeDirectory);
    int error = 0;
    const std::unique_ptr<FolderListing> listing = _services.folders->Open(directory, error);
    // A folder that vanished or cannot be read is simply empty; a shared
    // folder itself gone or closed to us is worth telling the user, since
    // nothing of it is shared.
    if (!listing) {
        // Only a root that cannot be opened is counted and logged; an unreadable subfolder returns
        // true quietly, so its siblings are still walked.
        if (relativeDirectory.empty()) {
            ++_unreadableRoots;
            TPN_PORT_LOG(TPN_WARNING, error == ENOENT ? "Shared folder <%s> does not exist: %s"
                                                      : "Shared folder <%s> cannot be read: %s",
                         rootPath.c_str(), std::strerror(error));
        }
        return true;
    }
    bool failed = false;
    FolderEntry entry;
    // Shutdown is checked again after pacing. A shutdown ends the loop without setting failed, so
    // this level returns true.
    while (!failed && !_database.MustShutdown()) {
        adjustPacer(fast);
        if (_database.MustShutdown())
            break;
        int error = 0;
        const FolderListing::Step step = listing->Next(entry, error);
        if (step == FolderListing::Step::End)
            break;
        if (step == FolderListing::Step::Failed) {
            // The rest of the folder is unknown: ending the scan here would
            // retire every file not yet seen.
            TPN_PORT_LOG(TPN_ERROR, "FindNextFile: Unexpected error %d", error);
            failed = true;
            break;
        }
        const std::string& name = entry.name;
        if (!isUtf8(name)) {
            TPN_PORT_LOG(TPN_INFO, "Skipping file %s (in folder %s), name is not UTF-8", escapedName(name).c_str(),
                         relativeDirectory.c_str());
            continue;
        }
        // Any name starting with '.' is skipped, including "." and ".." if the listing returns
        // them; the attribute value only feeds the log line.
        if (name[0] == '.') {
            TPN_PORT_LOG(TPN_INFO, "Skipping file(%s) because of attributes (0x%X)", name.c_str(), kHiddenAttribute);
            continue;
        }
        const FileStatus& status = entry.status;
        const std::string relativePath = joinPath(relativeDirectory, name);
        // A subfolder is walked before the next entry is listed, so the walk is depth first; a
        // failed subfolder marks this level failed too, unwinding the whole walk.
        if (status.kind == FileKind::Folder) {
            if (!scanSubFolder(name, force, rootId, rootPath, relativePath, displayPath, fast))
                failed = true;
            continue;
        }
        if (status.kind != FileKind::RegularFile) {
            TPN_PORT_LOG(TPN_INFO, "Skipping file %s (in folder %s), not a regular file", name.c_str(),
                         relativeDirectory.c_str());
            continue;
        }
        // Unsupported extensions are dropped here, before any database look-up or tag read.
        if (getFileTypeByExtension(name) == FILETYPE_UNKNOWN) {
            TPN_PORT_LOG(TPN_INFO, "Skipping file %s (in folder %s), unsupported file type", name.c_str(),
                         relativeDirectory.c_str());
            continue;
        }
        // This size check comes before the casts below, which would otherwise cut the size to 32
        // bits; the times are cast without a check.
        if (status.size > kMaxFileSize) {
            TPN_PORT_LOG(TPN_INFO, "Skipping file %s (in folder %s), 4 GiB or larger", name.c_str(),
                         relativeDirectory.c_str());
            continue;
        }
        // addFile returns false only for a failed database write; a skipped or unchanged file
        // returns true.
        if (!addFile(force, static_cast<uint32_t>(status.size), rootId, joinPath(rootPath, relativePath), relativePath,
                     displayPath, DisplayComponent(name), static_cast<uint32_t>(status.created),
                     static_cast<uint32_t>(status.modified)))
            failed = true;
    }
    if (failed) {
        TPN_PORT_LOG(TPN_INFO, "A fatal error occurred while scanning directory <%s>. Scanning stopped.",
                     directory.c_str());
        return false;
    }
    return true;
}

bool FileScanner::scanSubFolder(const std::string& name, bool force, int rootId, const std::string& rootPath,
                                const std::string& relativePath, const std::vector<std::string>& displayPath,
                                bool fast)
{
    const std::string shownName = DisplayComponent(name);
    // The subfolder's row is written only when CheckFile asks for it, and a written row counts
    // toward the pacer's share.
    if (_database.CheckFile(rootId, force, relativePath, 0, 0, true)) {
        if (!_database.AddOrUpdateFile(newXFile(displayPath, shownName, 0, 0, 0, true), rootId, relativePath))
            return false;
        ++_added;
    }
    // On shutdown the subfolder is not entered, and returning true keeps the caller from logging a
    // fatal error.
    if (_database.MustShutdown())
        return true;
    // The child display path is a copy with this folder's shown name appended; the caller's vector
    // stays untouched.
    std::vector<std::string> below = displayPath;
    below.push_back(shownName);
    return scanFolder(rootId, force, rootPath, relativePath, below, fast);
}

bool FileScanner::addFile(bool force, uint32_t size, int rootId, const std::string& fullPath,
                          const std::string& relativePath, const std::vector<std::string>& displayPath,
                          const std::string& name, uint32_t created, uint32_t modified)
{
    // A false CheckFile means the row is known and unchanged in date and size, so no XFile is
    // built and no tags are read.
    if (!_database.CheckFile(rootId, force, relativePath, modified, size, false))
        return true;
    std::unique_ptr<XFile> file = newXFile(displayPath, name, created, modified, size, false);
    // A file whose tags cannot be read is left out without failing the walk.
    if (!addFileTypeInfo(TpnFilePath::FromNative(fullPath), *file, *_services.tagReaders))
        return true;
    setUsage(*file);
    if (!_database.AddOrUpdateFile(std::move(file), rootId, relativePath))
        return false;
    ++_added;
    return true;
}

bool FileScanner::Scan(const TrackLocations& tracks, bool fast)
{
    // A player may list one file under several track ids: it is one row.
    std::unordered_set<std::string_view> scanned;
    // The views in the set point into the strings of tracks, which outlive the loop.
    for (const auto& [trackId, location] : tracks) {
        // A large player library at 10 percent takes minutes: stop between tracks.
        if (_database.MustShutdown())
            return false;
        // The first track id met for a location is the one handled; later ids with the same path
        // are skipped before any pacing or stat.
        if (!scanned.insert(location).second)
            continue;
        adjustPacer(fast);
        if (!isUtf8(location)) {
            TPN_PORT_LOG(TPN_INFO, "FileScanner::Scan(fileList): location %s is not UTF-8. Skipping it",
                         escapedName(location).c_str());
            continue;
        }
        FileStatus status;
        int error = 0;
        if (!_services.folders->Stat(location, status, error)) {
            TPN_PORT_LOG(TPN_ERROR, "FileScanner::Scan(fileList): error calling stat() on file %s. Skipping it",
                         location.c_str());
            continue;
        }
        if (status.kind != FileKind::RegularFile) {
            TPN_PORT_LOG(TPN_INFO, "FileScanner::Scan(fileList): %s is not a regular file. Skipping it",
                         location.c_str());
            continue;
        }
        if (status.size > kMaxFileSize) {
            TPN_PORT_LOG(TPN_INFO, "FileScanner::Scan(fileList): %s is 4 GiB or larger. Skipping it",
                         location.c_str());
            continue;
        }
        const uint32_t size = static_cast<uint32_t>(status.size);
        const uint32_t modified = static_cast<uint32_t>(status.modified);
        // The row belongs to root 0, with the absolute location as its relative path; an unchanged
        // file stops here, before any tag read.
        if (!_database.CheckFile(0, false, location, modified, size, false))
            continue;
        // The name is whatever follows the last '/', e.g. "/m/a.mp3" gives "a.mp3". With no slash,
        // rfind gives npos, npos + 1 wraps to 0, and the whole location becomes the name.
        const std::string name = location.substr(location.rfind('/') + 1);
        std::unique_ptr<XFile> file =
            newXFile({}, DisplayComponent(name), static_cast<uint32_t>(status.created), modified, size, false);
        if (!addFileTypeInfo(TpnFilePath::FromNative(location), *file, *_services.tagReaders))
            continue;
        setUsage(*file);
        // Unlike the folder walk, a failed write here is logged and ends the import at once.
        if (!_database.AddOrUpdateFile(std::move(file), 0, location)) {
            TPN_PORT_LOG(TPN_ERROR, "FileScanner::Scan(fileList): AddOrUpdateFile() failed for <%s>. Aborting scan.",
                         location.c_str());
            return false;
        }
    }
    return true;
}
