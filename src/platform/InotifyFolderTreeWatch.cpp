/*
 * Watches whole folder trees with one inotify descriptor holding one watch per folder, plus an
 * eventfd that Stop signals. AddTree watches a root and walks down from it, recording each watch
 * descriptor with its folder's path and the tags of the roots above it. WaitForChanges polls both
 * descriptors, reads batches of events and turns each into the tags to report, adding watches for
 * folders that are created or moved in.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "platform/FolderTreeWatch.h"

namespace {

// Names, content, attributes and permissions: what makes a file look new or
// changed to a scan. Reads and opens are left out.
constexpr uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

// Joins folder and name with exactly one slash: "/a" with "x" and "/a/" with "x" both give "/a/x".
std::string childPath(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

class InotifyFolderTreeWatch : public FolderTreeWatch {
public:
    InotifyFolderTreeWatch(int inotifyFd, int stopFd) : _inotifyFd(inotifyFd), _stopFd(stopFd) {}
    ~InotifyFolderTreeWatch() override
    {
        close(_inotifyFd);
        close(_stopFd);
    }

    // IN_ONLYDIR in the mask makes a root that is not a folder fail here with its errno; the root
    // is recorded before the walk, so its own events already map to its tag.
    int AddTree(const std::string& root, size_t tag) override
    {
        // The root itself may be a link to the shared folder: it is followed.
        const int wd = inotify_add_watch(_inotifyFd, root.c_str(), kChangeMask);
        if (wd < 0)
            return errno;
        _roots.push_back({root, tag, wd});
        record(wd, root, tag);
        return watchBelow(root, tag);
    }

    Result WaitForChanges(std::vector<size_t>& changed, int& error) override
    {
        changed.clear();
        error = 0;
        // Aligned so each event can be read in place; an event takes sizeof(inotify_event) plus
        // len bytes, len covering the name and its padding.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{_stopFd, POLLIN, 0}, {_inotifyFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return Result::Failed;
            }
            // The stop descriptor is checked first, so Stop wins even when events are waiting.
            if (fds[0].revents != 0)
                return Result::Stopped;
            const ssize_t length = read(_inotifyFd, buffer, sizeof buffer);
            if (length < 0) {
                // The descriptor is non-blocking: a read that finds nothing goes back to poll.
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                error = errno;
                return Result::Failed;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                error = handle(*event, changed);
                if (error != 0)
                    return Result::Failed;
            }
            // Events from folders no longer watched add no tag; the loop then waits again rather
            // than return an empty list.
            if (!changed.empty())
                return Result::Changed;
        }
    }

    void Stop() override
    {
        // The eventfd counter is never read back, so once written the descriptor stays readable
        // and every later wait returns Stopped too.
        const uint64_t one = 1;
        (void)!write(_stopFd, &one, sizeof one);
    }

private:
    struct Root {
        std::string path;
        size_t tag;
        int wd;
    };
    struct Watched {
        std::string path;
        // Nested roots share folders: a change there is one of each.
        std::vector<size_t> tags;
    };

    void record(int wd, const std::string& path, size_t tag)
    {
        Watched& watched = _watched[wd];
        watched.path = path;
        if (std::find(watched.tags.begin(), watched.tags.end(), tag) == watched.tags.end())
            watched.tags.push_back(tag);
    }

    bool isRoot(int wd) const
    {
        return std::any_of(_roots.begin(), _roots.end(), [wd](const Root& root) { return root.wd == wd; });
    }

    // Watches every folder below folder; 0 or ENOSPC.
    int watchBelow(const std::string& folder, size_t tag)
    {
        DIR* listing = opendir(folder.c_str());
        if (listing == nullptr)
            return 0;
        int result = 0;
        while (const dirent* entry = readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // Where the file system gives no type, the watch is tried anyway: IN_ONLYDIR makes it
            // fail for a non-folder, and that failure is skipped like an entry that vanished.
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
                continue;
            const std::string path = childPath(folder, entry->d_name);
            // Links to folders are not followed: IN_DONT_FOLLOW, and the
            // walk only goes where a folder was watched.
            const int wd = inotify_add_watch(_inotifyFd, path.c_str(), kChangeMask | IN_DONT_FOLLOW);
            if (wd < 0) {
                if (errno == ENOSPC) {
                    result = ENOSPC;
                    break;
                }
                continue;
            }
            record(wd, path, tag);
            result = watchBelow(path, tag);
            if (result != 0)
                break;
        }
        closedir(listing);
        return result;
    }

    int handle(const inotify_event& event, std::vector<size_t>& changed)
    {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            // Events were lost, new folders among them: look at every tree again.
            for (const Root& root : _roots) {
                changed.push_back(root.tag);
                if (watchBelow(root.path, root.tag) == ENOSPC)
                    return ENOSPC;
            }
            return 0;
        }
        const auto found = _watched.find(event.wd);
        if (found == _watched.end())
            return 0;
        // A root that is removed, moved, unmounted or no longer watched ends the wait with ENOENT;
        // the same events on an inner folder are handled below.
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0 && isRoot(event.wd))
            return ENOENT;
        if ((event.mask & IN_IGNORED) != 0) {
            // A folder below a root went away; its parent reported it.
            _watched.erase(found);
            return 0;
        }
        // An inner folder that is deleted or moved is reported by its parent's event, so its own
        // event adds nothing.
        if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
            return 0;
        // Copied because record below inserts into _watched, which may rehash and leave `found`
        // invalid.
        const std::vector<size_t> tags = found->second.tags;
        // A folder created in or moved into a watched one is watched with its subtree under every
        // tag of its parent before the wait returns, so changes inside it are not missed.
        if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && event.len > 0) {
            const std::string path = childPath(found->second.path, event.name);
            const int wd = inotify_add_watch(_inotifyFd, path.c_str(), kChangeMask | IN_DONT_FOLLOW);
            if (wd < 0 && errno == ENOSPC)
                return ENOSPC;
            if (wd >= 0) {
                for (size_t tag : tags) {
                    record(wd, path, tag);
                    if (watchBelow(path, tag) == ENOSPC)
                        return ENOSPC;
                }
            }
        }
        changed.insert(changed.end(), tags.begin(), tags.end());
        return 0;
    }

    int _inotifyFd;
    int _stopFd;
    std::vector<Root> _roots;
    std::unordered_map<int, Watched> _watched;
};

} // namespace

std::unique_ptr<FolderTreeWatch> CreateFolderTreeWatch(int& error)
{
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        error = errno;
        return nullptr;
    }
    // Both descriptors are non-blocking and close on exec; when the eventfd fails the inotify
    // descriptor is closed, so a null result holds nothing open.
    const int stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0) {
        error = errno;
        close(inotifyFd);
        return nullptr;
    }
    error = 0;
    return std::make_unique<InotifyFolderTreeWatch>(inotifyFd, stopFd);
}
