// The passes of the file server and the folder scan driver.
#include <algorithm>
#include <ctime>
#include <iterator>

#include "foundation/TpnLog.h"
#include "library/FileScanner.h"
#include "library/LocalFileDatabase.h"

namespace {

// Whole seconds since the epoch, compared with the stored scan, check and import times.
int64_t now() { return static_cast<int64_t>(time(nullptr)); }

// A linear search, run once per root for each of the two lists.
bool contains(const std::vector<TpnFilePath>& list, const TpnFilePath& path)
{
    return std::find(list.begin(), list.end(), path) != list.end();
}

} // namespace

// The last component after trailing slashes are trimmed. "/music/rock/" gives "rock". "/" and
// "///" give "/". A path with no slash gives itself, since npos + 1 wraps to 0.
std::string RootDisplayName(const TpnFilePath& root)
{
    std::string path = root.ToNative();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        return path;
    return path.substr(path.rfind('/') + 1);
}

// When file sharing type is 0, shared folders are scanned here. The importer is then used only if
// playlist sharing type is not 0. Otherwise files and/or playlists come from the player's import,
// at most once per interval.
void LocalFileDatabase::Process()
{
    if (!IsInitialized())
        return;
    if (_fileSharingType == 0) {
        Scan();
        if (_playlistSharingType == 0)
            return;
    }
    TPN_ASSERT(_importer.get() != NULL);
    if (!_importer || MustShutdown())
        return;
    // The time is stamped only on success, so a failed import is retried on each call once the
    // interval since the last success has passed.
    if (now() <= _lastImportTime + _importInterval)
        return;
    if (importFilesAndOrPlaylists(_fileSharingType != 0, _playlistSharingType != 0))
        _lastImportTime = now();
}

// Decides whether a scan is due, and applies root removals and additions on their own interval. It
// resets the change monitor when roots change or monitoring is unavailable. Then it scans every
// root inside one full update.
void LocalFileDatabase::Scan()
{
    std::vector<TpnFilePath> changedDirectories;
    const bool monitoringAvailable = _changeMonitor->GetChangedDirectories(changedDirectories);
    // With monitoring, a scan is due only when directories changed or the last scan failed.
    // Without it, the scan interval decides.
    const bool scanDue = monitoringAvailable ? !changedDirectories.empty() || _lastScanFailed
                                             : now() >= _lastScanTime + _scanInterval;
    if (!scanDue && now() < _lastRootCheckTime + _rootCheckInterval)
        return;

    std::vector<TpnFilePath> unchangedRoots;
    std::vector<TpnFilePath> newRoots;
    std::vector<TpnFilePath> removedRoots;
    (void)GetRootChanges(unchangedRoots, newRoots, removedRoots);
    for (const TpnFilePath& root : removedRoots) {
        if (MustShutdown())
            break;
        if (!RootDeletionUpdate(root))
            TPN_LOG(TPN_ERROR, "Scan(): FAILURE IN RootDeletionUpdate( %s )", root.ToNative().c_str());
    }
    _lastRootCheckTime = now();
    // When no scan is due, removed roots still shrink the monitored set to the roots that remain.
    if (!scanDue && newRoots.empty()) {
        if (!removedRoots.empty())
            _changeMonitor->ResetDirectories(unchangedRoots);
        return;
    }
    for (const TpnFilePath& root : newRoots) {
        if (MustShutdown())
            break;
        if (!AddRootDirectory(root))
            TPN_LOG(TPN_ERROR, "Scan(): FAILURE IN AddRootDirectory( %s )", root.ToNative().c_str());
        // Set even when AddRootDirectory fails, so the next import runs even if the player library
        // is unchanged.
        _forceImport = true;
    }
    std::vector<TpnFilePath> allRoots;
    // std::merge expects both inputs sorted.
    std::merge(newRoots.begin(), newRoots.end(), unchangedRoots.begin(), unchangedRoots.end(),
               std::back_inserter(allRoots));
    if (!monitoringAvailable || !newRoots.empty() || !removedRoots.empty()) {
        TPN_LOG(TPN_INFO, "Scan(): resetting monitored directories");
        _changeMonitor->ResetDirectories(allRoots);
    }

    const int64_t start = now();
    TPN_LOG(TPN_INFO, "**** Local file database scan starts");
    bool wasEmpty = false;
    if (!BeginFullUpdate(wasEmpty)) {
        TPN_LOG(TPN_ERROR, "Scan(): FAILURE IN BeginFullUpdate()");
        _lastScanFailed = true;
        return;
    }
    FileScanner scanner(*this, wasEmpty, _scanServices);
    const bool scanned = scanRoots(allRoots, newRoots, changedDirectories, monitoringAvailable, scanner);
    // Left open: the database releases it, and the pending batch rolls back.
    if (MustShutdown())
        return;
    const int seconds = static_cast<int>(now() - start);
    if (!scanned)
        AbortFullUpdate();
    // EndFullUpdate is called only when every root scanned.
    _lastScanFailed = !scanned || !EndFullUpdate();
    if (_lastScanFailed)
        TPN_LOG(TPN_ERROR, "Scan(): **** Local file scan FAILED after %d seconds ****", seconds);
    else
        TPN_LOG(TPN_INFO, "Scan(): **** Local file scan successful after %d seconds ****", seconds);
    // "Successful" alone would hide that a shared folder gave nothing.
    if (scanner.UnreadableRoots() > 0)
        TPN_LOG(TPN_WARNING, "Scan(): shared folders that could not be read: %d", scanner.UnreadableRoots());
    if (!_lastScanFailed)
        _lastScanTime = now();
}

// Scans each root with GetRootIdByDirectory's id, and skips a root that has none. The first root
// that fails stops the whole pass with false. A shutdown returns true, and Scan checks
// MustShutdown itself.
bool LocalFileDatabase::scanRoots(const std::vector<TpnFilePath>& roots, const std::vector<TpnFilePath>& newRoots,
                                  const std::vector<TpnFilePath>& changedDirectories, bool monitoringAvailable,
                                  FileScanner& scanner)
{
    for (const TpnFilePath& root : roots) {
        if (MustShutdown())
            return true;
        const int rootId = GetRootIdByDirectory(root);
        if (rootId == 0) {
            TPN_LOG(TPN_ERROR, "Scan(): unexpected failure to find rootId. Skipping root dir <%s>",
                    root.ToNative().c_str());
            continue;
        }
        const bool newRoot = contains(newRoots, root);
        const bool changedDir = monitoringAvailable && contains(changedDirectories, root);
        TPN_LOG(TPN_INFO, "**** Scanning root <%s> (newRoot=%d and changedDir=%d)", root.ToNative().c_str(),
                newRoot ? 1 : 0, changedDir ? 1 : 0);
        // The last argument is true for a root that is new or reported as changed, and false
        // otherwise.
        if (!scanner.ScanRoot(rootId, newRoot, root, RootDisplayName(root), newRoot || changedDir))
            return false;
    }
    return true;
}
