/*
 * Reads and writes whole private files with POSIX calls. Every write goes to a flushed temporary
 * file beside the target, named by mkostemp. Replace renames that temporary over the target, while
 * CreateExclusively hard-links it to the target and then unlinks it; both then fsync the parent
 * folder. RemoveLeftoverTemporaries finds temporaries of that name shape left by a killed writer.
 * Every call reports errno values rather than throwing.
 */
#include "platform/PrivateFile.h"

#include "foundation/TpnLog.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;
// mkostemp replaces these many X at the end of the pattern.
constexpr size_t kTemporarySuffixLength = 6;

int writeAll(int fd, const std::string& contents)
{
    size_t done = 0;
    // write may store fewer bytes than asked or be interrupted, so the loop resumes from `done`
    // until every byte is out, retrying on EINTR.
    while (done < contents.size()) {
        ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

// The rename or link is only durable once the folder itself is on disk.
void syncFolder(const std::string& folder)
{
    // A failure to open or sync the folder is not reported, because the file operation itself has
    // already succeeded.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether `name` is `base`, a dot and a suffix that mkostemp could have made.
bool isTemporaryName(const std::string& name, const std::string& base)
{
    // Example: base "prefs" matches "prefs.a1B2c3" (5+1+6 = 12 characters) but not "prefs.a1B2c"
    // or "prefs.a1B2c_".
    if (name.size() != base.size() + 1 + kTemporarySuffixLength || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// A flushed temporary file beside `path` holding `contents`; its name in
// `temporaryPath`. The file has mode 0600 (mkstemp's).
int writeTemporary(const std::string& path, const std::string& contents, std::string& temporaryPath)
{
    std::string pattern = path + "." + std::string(kTemporarySuffixLength, 'X');
    // mkostemp rewrites the trailing X in `pattern` in place, so `pattern` then holds the created
    // file's name.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, contents);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // On any failure the temporary is removed, so no partial copy stays beside the target.
    if (error != 0) {
        ::unlink(pattern.c_str());
        return error;
    }
    temporaryPath = pattern;
    return 0;
}

} // namespace

std::string PrivateFile::ParentFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // Examples: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

int PrivateFile::MakeFolder(const std::string& folder)
{
    if (folder.empty())
        return ENOENT;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    std::string parent = ParentFolder(folder);
    // Recursion stops at "/" or ".", whose parent is themselves, and each parent is made before
    // its child.
    if (parent != folder) {
        int error = MakeFolder(parent);
        if (error != 0)
            return error;
    }
    // EEXIST is accepted because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int PrivateFile::Read(const std::string& path, std::string& contents)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::string data;
    char buffer[4096];
    int error = 0;
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    // On error `contents` keeps its previous value and the partial data is dropped.
    if (error == 0)
        contents.swap(data);
    return error;
}

int PrivateFile::Replace(const std::string& path, const std::string& contents)
{
    std::string temporary;
    int error = writeTemporary(path, contents, temporary);
    if (error != 0)
        return error;
    // If the rename fails, the temporary is removed and `path` is left untouched.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(ParentFolder(path));
    return 0;
}

int PrivateFile::CreateExclusively(const std::string& path, const std::string& contents)
{
    std::string temporary;
    int error = writeTemporary(path, contents, temporary);
    if (error != 0)
        return error;
    // link() never replaces an existing name, unlike rename().
    if (::link(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    ::unlink(temporary.c_str());
    // The temporary name is unlinked either way. On success the data stays reachable through
    // `path`, the second name that link gave it.
    if (error == 0)
        syncFolder(ParentFolder(path));
    return error;
}

int PrivateFile::RemoveLeftoverTemporaries(const std::string& path)
{
    const std::string folder = ParentFolder(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = ::opendir(folder.c_str());
    // A folder that cannot be listed counts as nothing removed.
    if (listing == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name, base))
            continue;
        const std::string leftover = folder + "/" + name;
        struct stat info {};
        // lstat does not follow links, so only plain files are deleted; a link or folder with a
        // matching name is left alone.
        if (::lstat(leftover.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(leftover.c_str()) == 0) {
            TPN_LOG(TPN_INFO, "Removed the leftover temporary file <%s>", leftover.c_str());
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}
