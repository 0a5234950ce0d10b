/*
 * Runs the folder-tree watch. ResetDirectories tears down any earlier watch, registers each root
 * under its index, and starts the thread. The thread maps reported indices back to roots and
 * records each root once. GetChangedDirectories checks that every root still opens, then hands
 * over and clears that list; reset stops the watch, joins the thread and drops all state. Any
 * failure, in setup or while watching, leaves monitoring off until the next ResetDirectories.
 */
#include "library/FileSystemChangeMonitor.h"

#include <algorithm>

#include "foundation/TpnLog.h"
#include "platform/FolderReader.h"

FileSystemChangeMonitor::FileSystemChangeMonitor() = default;

FileSystemChangeMonitor::~FileSystemChangeMonitor()
{
    // reset expects the mutex to be held, even here in the destructor.
    ScopedMutexLock lock(_mutex);
    reset();
}

void FileSystemChangeMonitor::ResetDirectories(const std::vector<TpnFilePath>& directories)
{
    ScopedMutexLock lock(_mutex);
    reset();
    if (directories.empty())
        return;
    _directories = directories;
    int error = 0;
    _watch = CreateFolderTreeWatch(error);
    if (!_watch) {
        TPN_LOG(TPN_ERROR, "FileSystemChangeMonitor::ResetDirectories(): failed to create stop event with error %d.",
                error);
        reset();
        return;
    }
    for (size_t i = 0; i < _directories.size(); ++i) {
        const std::string directory = _directories[i].ToNative();
        // The index i is the tag that WaitForChanges reports back, so _directories must keep this
        // order while the thread runs.
        error = _watch->AddTree(directory, i);
        if (error != 0) {
            TPN_LOG(TPN_ERROR,
                    "FileSystemChangeMonitor::ResetDirectories(): failed to create monitoring signal with error %d "
                    "for dir <%s>.",
                    error, directory.c_str());
            reset();
            return;
        }
    }
    // The mutex is still held here, so the new thread blocks at its first lock until both flags
    // below are set.
    const int rc = pthread_create(&_thread, nullptr, &FileSystemChangeMonitor::threadMain, this);
    if (rc != 0) {
        TPN_LOG(TPN_ERROR, "FileSystemChangeMonitor::ResetDirectories(): failed to create thread with rc=%d.", rc);
        reset();
        return;
    }
    _hasMonitoringThread = true;
    _monitoringAvailable = true;
}

void* FileSystemChangeMonitor::threadMain(void* monitor)
{
    TPN_ASSERT(monitor);
    if (monitor != nullptr)
        static_cast<FileSystemChangeMonitor*>(monitor)->RunMonitorThread();
    return nullptr;
}

void FileSystemChangeMonitor::RunMonitorThread()
{
    FolderTreeWatch* watch = nullptr;
    {
        // ResetDirectories still holds the mutex until both flags are set.
        ScopedMutexLock lock(_mutex);
        TPN_ASSERT(_hasMonitoringThread);
        TPN_ASSERT(_monitoringAvailable);
        // The raw pointer is used without the lock from here on; reset stops the watch and joins
        // this thread before the watch is released.
        watch = _watch.get();
    }
    std::vector<size_t> changed;
    for (;;) {
        int error = 0;
        const FolderTreeWatch::Result result = watch->WaitForChanges(changed, error);
        if (result == FolderTreeWatch::Result::Stopped)
            return;
        if (result == FolderTreeWatch::Result::Failed) {
            TPN_LOG(TPN_ERROR, "FileSystemChangeMonitor::RunMonitorThread(): FindNextChangeNotif() fails with error %d.",
                    error);
            ScopedMutexLock lock(_mutex);
            _monitoringAvailable = false;
            return;
        }
        ScopedMutexLock lock(_mutex);
        for (size_t index : changed) {
            // Indices outside the list are ignored, and a root that changes again is not added a
            // second time.
            if (index >= _directories.size())
                continue;
            const TpnFilePath& directory = _directories[index];
            if (std::find(_changedDirectories.begin(), _changedDirectories.end(), directory) ==
                _changedDirectories.end())
                _changedDirectories.push_back(directory);
        }
    }
}

bool FileSystemChangeMonitor::GetChangedDirectories(std::vector<TpnFilePath>& directories)
{
    directories.clear();
    ScopedMutexLock lock(_mutex);
    if (!_monitoringAvailable) {
        // A thread that ended on an error is collected now.
        if (_hasMonitoringThread)
            reset();
        return false;
    }
    for (const TpnFilePath& directory : _directories) {
        int error = 0;
        // Every root is opened once per call; a root that vanished or cannot be read turns
        // monitoring off, so the caller falls back to timed scans.
        if (!SystemFolderReader().Open(directory.ToNative(), error)) {
            reset();
            return false;
        }
    }
    // The swap hands over the list while the lock is held, leaving the caller's already-cleared
    // vector behind, which the clear then empties for certain.
    directories.swap(_changedDirectories);
    _changedDirectories.clear();
    return true;
}

bool FileSystemChangeMonitor::HasMonitoringThread()
{
    ScopedMutexLock lock(_mutex);
    return _hasMonitoringThread;
}

void FileSystemChangeMonitor::reset()
{
    if (_hasMonitoringThread) {
        const pthread_t thread = _thread;
        FolderTreeWatch* watch = _watch.get();
        // The mutex is released before stopping and joining because the monitoring thread takes it
        // to record a change; joining with the lock held could wait forever.
        _mutex.Unlock();
        watch->Stop();
        const int rc = pthread_join(thread, nullptr);
        if (rc != 0) {
            TPN_ASSERT(false);
            TPN_LOG(TPN_ERROR, "FileSystemChangeMonitor::reset(): fail to join with monitoring thread.");
        }
        _mutex.Lock();
        _hasMonitoringThread = false;
    }
    // Closes the watch's descriptors, its stop descriptor last.
    _watch.reset();
    _directories.clear();
    _changedDirectories.clear();
    _monitoringAvailable = false;
}
