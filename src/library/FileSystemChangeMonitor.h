// Watches the shared root folders on a thread of its own and remembers which
// roots changed, so that the scan driver walks the folders only after a
// change. When it cannot watch (a root that cannot be watched or vanished,
// the system's watch limit reached, a failed read) it says so, and the driver
// falls back to timed scans and installs the watch again at its next scan.
// It never retries by itself.
//
// Threads: the mutex guards every field. The monitoring thread holds it only
// to record a change; ResetDirectories and GetChangedDirectories (the file
// server's thread) hold it for their run, except while reset waits for the
// monitoring thread to end.
#pragma once

#include <pthread.h>

#include <memory>
#include <vector>

#include "foundation/Mutex.h"
#include "foundation/TpnFilePath.h"
#include "platform/FolderTreeWatch.h"

class FileSystemChangeMonitor {
public:
    FileSystemChangeMonitor();
    // Stops and joins the monitoring thread.
    ~FileSystemChangeMonitor();
    FileSystemChangeMonitor(const FileSystemChangeMonitor&) = delete;
    FileSystemChangeMonitor& operator=(const FileSystemChangeMonitor&) = delete;

    // Watches exactly these folder trees; an empty list only stops watching.
    void ResetDirectories(const std::vector<TpnFilePath>& directories);
    // The roots changed since the last call, each once, in the order of their
    // first change; false (directories empty) when monitoring is not
    // available, also when a watched root no longer exists.
    bool GetChangedDirectories(std::vector<TpnFilePath>& directories);
    // Whether a monitoring thread exists (running or ended, not yet joined).
    bool HasMonitoringThread();

private:
    static void* threadMain(void* monitor);
    void RunMonitorThread();
    // With _mutex held; releases it while the thread is stopped and joined.
    void reset();

    Mutex _mutex;
    std::vector<TpnFilePath> _directories;
    bool _monitoringAvailable = false;
    bool _hasMonitoringThread = false;
    pthread_t _thread{};
    // Read by the monitoring thread without the mutex; replaced only after
    // that thread was joined.
    std::unique_ptr<FolderTreeWatch> _watch;
    std::vector<TpnFilePath> _changedDirectories;
};
