/*
 * Runs the update check on one worker thread. Run schedules CheckOnce, which downloads and parses
 * the version file, posts the offer to the window side, downloads the installer, then waits on a
 * shared UpdateRequest that the window side settles through Decide. Every sleep and the decision
 * wait go through the shared StoppableWaits, so Stop ends them and the thread can be joined.
 */
#include "ui/core/UpdateChecker.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "foundation/TpnLog.h"
#include "persistence/UserPreferences.h"
#include "platform/PrivateFile.h"
#include "platform/UserFolders.h"

void UpdateRequest::Decide(bool accepted) {
    // Runs inside Notify so the waiter in CheckOnce wakes; only the first decision counts, and
    // later calls change nothing.
    _waits.Notify([this, accepted] {
        if (_decided.load())
            return;
        _accepted = accepted;
        _decided = true;
    });
}

std::string UpdateDownloadFolder() {
    const std::string cache = XdgBaseFolder("XDG_CACHE_HOME", ".cache");
    // Empty when the cache base cannot be found; CheckOnce then logs ENOENT and tries again at the
    // next check.
    return cache.empty() ? std::string() : cache + "/Vizirivo Zivav/updates";
}

UpdateChecker::UpdateChecker(std::string versionUrl, std::string downloadFolder, UpdateDownloader& downloader,
                             UpdateUi& ui, InstallerRunner& runner, UserPreferences& preferences, StoppableWaits& waits)
    : _versionUrl(std::move(versionUrl)), _downloadFolder(std::move(downloadFolder)), _downloader(downloader), _ui(ui),
      _runner(runner), _preferences(preferences), _waits(waits) {}

UpdateChecker::~UpdateChecker() { Stop(); }

void UpdateChecker::Start() { _thread = std::thread([this] { Run(); }); }

void UpdateChecker::Stop() {
    // Stop comes before join because a thread blocked in a wait only returns once the waits are
    // stopped.
    _waits.Stop();
    if (_thread.joinable())
        _thread.join();
}

void UpdateChecker::Run() {
    TPN_LOG(TPN_INFO, "UpdateCheckMainThread starting");
    if (!_waits.SleepFor(kFirstWaitMs))
        return;
    std::optional<uint64_t> lastCheck;
    for (;;) {
        // The first check runs right after the first wait. Later checks are tested every 5
        // minutes, so after a check at minute 0 the next one runs at the 60-minute test.
        while (lastCheck && _waits.NowMs() - *lastCheck < kCheckIntervalMs)
            if (!_waits.SleepFor(kHourTestMs))
                return;
        // The time is taken before the check, so the hour counts from the check's start.
        lastCheck = _waits.NowMs();
        if (CheckOnce() == Next::End)
            return;
    }
}

bool UpdateChecker::WantsOptionalOffers() {
    int hide = 0;
    (void)_preferences.GetIntValue(u"Hide Optional Updates", hide);
    // Once an optional offer is declined, no optional offer is shown again while the checker
    // lives, and none is shown while "Hide Optional Updates" is nonzero.
    return !_declinedOptional && hide == 0;
}

UpdateChecker::Next UpdateChecker::CheckOnce() {
    TPN_LOG(TPN_INFO, "Waking up to start processing");
    const int folderError = _downloadFolder.empty() ? ENOENT : PrivateFile::MakeFolder(_downloadFolder);
    if (folderError != 0) {
        TPN_LOG(TPN_ERROR, "SHGetFolderPathAndSubDir failed with error %ld", static_cast<long>(folderError));
        return Next::CheckAgain;
    }
    const std::string versionPath = _downloadFolder + "/version.txt";
    ::unlink(versionPath.c_str());
    long error = 0;
    if (!_downloader.Download(_versionUrl, versionPath, error)) {
        TPN_LOG(TPN_ERROR, "URLDownloadToFile <%s> <%s> failed with error 0x%lx.", _versionUrl.c_str(),
                versionPath.c_str(), static_cast<unsigned long>(error));
        return Next::CheckAgain;
    }
    VersionFileOffer offer;
    const VersionFileResult result = ParseVersionFile(versionPath, offer);
    bool mandatory = false;
    // An unwanted optional offer, NoUpdate and Unreadable all end this check without asking the
    // user.
    if (result == VersionFileResult::Optional && WantsOptionalOffers())
        mandatory = false;
    else if (result == VersionFileResult::Mandatory)
        mandatory = true;
    else
        return Next::CheckAgain;

    auto request = std::make_shared<UpdateRequest>(offer.releaseNotesUrl, _waits);
    _ui.PostEvent(mandatory ? update_events::kMandatoryOffer : update_events::kOptionalOffer, request);
    // Waits 5 seconds after posting the offer, and the thread ends if Stop comes during that time.
    if (!_waits.SleepFor(kOfferSettleMs))
        return Next::End;

    std::string installer = _downloadFolder + "/" + offer.installerFileName;
    ::unlink(installer.c_str());
    if (!_downloader.Download(offer.installerUrl, installer, error)) {
        TPN_LOG(TPN_ERROR, "URLDownloadToFile <%s> <%s> failed with error 0x%lx.", offer.installerUrl.c_str(),
                installer.c_str(), static_cast<unsigned long>(error));
        // When the download fails, the installer's address is passed to the runner instead of a
        // path.
        installer = offer.installerUrl;
    }
    _ui.PostEvent(update_events::kHideForUpgrade, nullptr);
    _ui.ShowOffer(mandatory);
    // Blocks until Decide has been called or Stop comes.
    if (!_waits.WaitUntil([&request] { return request->IsDecided(); }))
        return Next::End;
    if (request->IsAccepted()) {
        TPN_LOG(TPN_WARNING, "Upgrading with <%s>.", installer.c_str());
        (void)_runner.Run(installer, _downloadFolder);
        _ui.PostEvent(update_events::kQuit, nullptr);
        return Next::End;
    }
    // Declining a mandatory update ends the program.
    if (mandatory) {
        _ui.PostEvent(update_events::kQuit, nullptr);
        return Next::End;
    }
    _ui.PostEvent(update_events::kRestoreAfterDecline, nullptr);
    _declinedOptional = true;
    return Next::CheckAgain;
}
