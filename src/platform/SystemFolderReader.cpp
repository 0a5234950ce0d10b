/*
 * Lists folders and reads file status on Linux through readdir and statx. Each listing entry is
 * first examined without following links. A symbolic link is then followed, and it counts only
 * when it reaches a regular file; otherwise its status stays default. SystemFolderReader hands out
 * one shared reader, built on first use.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/FolderReader.h"

namespace {

constexpr unsigned int kStatusMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

FileStatus statusOf(const struct statx& details)
{
    FileStatus status;
    if (S_ISDIR(details.stx_mode))
        status.kind = FileKind::Folder;
    else if (S_ISREG(details.stx_mode))
        status.kind = FileKind::RegularFile;
    status.size = details.stx_size;
    status.modified = details.stx_mtime.tv_sec;
    // Birth time is used only when the file system reported it in stx_mask; otherwise the
    // modification time stands in.
    status.created = (details.stx_mask & STATX_BTIME) != 0 ? details.stx_btime.tv_sec : details.stx_mtime.tv_sec;
    return status;
}

class SystemFolderListing : public FolderListing {
public:
    explicit SystemFolderListing(DIR* folder) : _folder(folder) {}
    ~SystemFolderListing() override { closedir(_folder); }

    Step Next(FolderEntry& entry, int& error) override
    {
        for (;;) {
            // readdir returns nullptr both at the end and on error, so errno is cleared first to
            // tell the two apart.
            errno = 0;
            const dirent* found = readdir(_folder);
            if (found == nullptr) {
                error = errno;
                return error == 0 ? Step::End : Step::Failed;
            }
            if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0)
                continue;
            struct statx details;
            if (statx(dirfd(_folder), found->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatusMask, &details) !=
                0) {
                // Deleted between the listing and the look.
                if (errno == ENOENT)
                    continue;
                // Any other statx failure still yields the entry, with a default status, rather
                // than failing the whole listing.
                entry.name = found->d_name;
                entry.status = FileStatus{};
                return Step::Entry;
            }
            entry.name = found->d_name;
            entry.status = statusOf(details);
            if (S_ISLNK(details.stx_mode)) {
                // Only a link to a regular file counts, as that file.
                entry.status = FileStatus{};
                // Without AT_SYMLINK_NOFOLLOW this statx follows the link, so a dangling link or a
                // link to a folder keeps the default status.
                if (statx(dirfd(_folder), found->d_name, AT_NO_AUTOMOUNT, kStatusMask, &details) == 0 &&
                    S_ISREG(details.stx_mode))
                    entry.status = statusOf(details);
            }
            return Step::Entry;
        }
    }

private:
    DIR* _folder;
};

class SystemReader : public FolderReader {
public:
    std::unique_ptr<FolderListing> Open(const std::string& path, int& error) override
    {
        DIR* folder = opendir(path.c_str());
        if (folder == nullptr) {
            error = errno;
            return nullptr;
        }
        return std::make_unique<SystemFolderListing>(folder);
    }

    bool Stat(const std::string& path, FileStatus& status, int& error) override
    {
        struct statx details;
        if (statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, kStatusMask, &details) != 0) {
            error = errno;
            return false;
        }
        status = statusOf(details);
        return true;
    }
};

} // namespace

FolderReader& SystemFolderReader()
{
    // A function-local static is built once, on the first call, even when several threads call at
    // once.
    static SystemReader reader;
    return reader;
}
