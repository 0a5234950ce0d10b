// The hourly look for a newer version of the desktop program: download the
// version file, decide whether to offer an update, download the installer,
// let the user decide through the window side, and start the installer.
//
// One worker thread. Every wait (the schedule's sleeps and the user's
// decision) ends at Stop, which the owner calls before it goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ui/core/StoppableWaits.h"
#include "ui/core/VersionFile.h"

class UserPreferences;

// Application events the checker posts to the window side.
namespace update_events {
inline constexpr int kHideForUpgrade = 141;
inline constexpr int kRestoreAfterDecline = 142;
inline constexpr int kQuit = 143;
inline constexpr int kOptionalOffer = 144;
inline constexpr int kMandatoryOffer = 145;
} // namespace update_events

// What the user is asked about. The window side decides it once (closing
// the dialog counts as declining).
class UpdateRequest {
public:
    UpdateRequest(std::string releaseNotesUrl, StoppableWaits& waits)
        : releaseNotesUrl(std::move(releaseNotesUrl)), _waits(waits) {}
    const std::string releaseNotesUrl;

    void Decide(bool accepted);
    bool IsDecided() const { return _decided.load(); }
    bool IsAccepted() const { return _accepted.load(); }

private:
    StoppableWaits& _waits;
    std::atomic<bool> _accepted{false};
    std::atomic<bool> _decided{false};
};

class UpdateDownloader {
public:
    virtual ~UpdateDownloader() = default;
    // Stores what url names in path; false with an error code on failure.
    virtual bool Download(const std::string& url, const std::string& path, long& error) = 0;
};

class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    // Events 141-145; the offers (144, 145) carry the request.
    virtual void PostEvent(int event, std::shared_ptr<UpdateRequest> request) = 0;
    // Shows the offer's dialog; the decision comes through the request.
    virtual void ShowOffer(bool mandatory) = 0;
};

class InstallerRunner {
public:
    virtual ~InstallerRunner() = default;
    // Starts the installer (a path, or the address when its download failed).
    virtual bool Run(const std::string& installer, const std::string& folder) = 0;
};

// "$XDG_CACHE_HOME/Vizirivo Zivav/updates"; empty without a home.
std::string UpdateDownloadFolder();

class UpdateChecker {
public:
    static constexpr uint64_t kFirstWaitMs = 120000;
    static constexpr uint64_t kCheckIntervalMs = 3600000;
    static constexpr uint64_t kHourTestMs = 300000;
    static constexpr uint64_t kOfferSettleMs = 5000;

    UpdateChecker(std::string versionUrl, std::string downloadFolder, UpdateDownloader& downloader, UpdateUi& ui,
                  InstallerRunner& runner, UserPreferences& preferences, StoppableWaits& waits);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    void Start();
    // Ends every wait and waits for the thread.
    void Stop();
    // The thread's work, also callable on the caller's thread.
    void Run();

private:
    enum class Next { CheckAgain, End };
    Next CheckOnce();
    bool WantsOptionalOffers();

    const std::string _versionUrl;
    const std::string _downloadFolder;
    UpdateDownloader& _downloader;
    UpdateUi& _ui;
    InstallerRunner& _runner;
    UserPreferences& _preferences;
    StoppableWaits& _waits;
    bool _declinedOptional = false;
    std::thread _thread;
};
