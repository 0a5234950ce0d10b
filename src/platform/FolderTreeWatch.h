// Watching whole folder trees for changes, in place of recursive directory
// change notifications: the library's change monitor learns which shared
// root changed since it last asked.
//
// AddTree runs before the watching thread starts; from then on only that
// thread calls WaitForChanges, and any thread may call Stop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class FolderTreeWatch {
public:
    enum class Result { Changed, Stopped, Failed };
    virtual ~FolderTreeWatch() = default;

    // Watches root and every folder below it (links to folders are not
    // followed); changes anywhere in the tree are reported under tag. 0, or
    // the errno of a failed watch on root itself or of the system's watch
    // limit (ENOSPC). Folders that vanish or cannot be read are left out.
    [[nodiscard]] virtual int AddTree(const std::string& root, size_t tag) = 0;

    // Blocks until a tree changed (changed receives its tags, possibly
    // repeated), Stop was called, or the watch broke (error receives the
    // errno: ENOENT when a root vanished, ENOSPC when a new folder could not
    // be watched). Folders created in a tree are watched before it returns.
    // When the system dropped events, every tree counts as changed.
    virtual Result WaitForChanges(std::vector<size_t>& changed, int& error) = 0;

    // Makes the current or the next WaitForChanges return Stopped.
    virtual void Stop() = 0;
};

// An inotify watch with an eventfd to stop it; null (errno in error) when
// either cannot be made.
std::unique_ptr<FolderTreeWatch> CreateFolderTreeWatch(int& error);
