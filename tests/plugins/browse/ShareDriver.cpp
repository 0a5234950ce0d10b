/*
 * Runs one DAAP share connection for tests. The constructor connects on the calling thread and
 * starts a network thread that loops until `_stop` is set. The static `record` callback turns each
 * client event into a `RecordedEvent` and appends it under `_lock`. Tests read copies through
 * `Events` or `EventsOf` and poll with `WaitFor` or `WaitUntil`. The destructor stops and joins
 * the thread before releasing the client, so the release never runs while the loop is still going.
 * The two log helpers read a file and keep the lines that start with the connecting prefix.
 */
#include "ShareDriver.h"

#include <chrono>
#include <fstream>

#include "plugins/browse/DaapRecords.h"

namespace browse_test {

BrowseTimings fastTimings()
{
    // The idle wait comes to 3 steps of 100 ms, which is 300 ms, with the client polled every 50
    // ms.
    BrowseTimings timings;
    timings.pollMs = 50;
    timings.idleSteps = 3;
    timings.idleStepMs = 100;
    return timings;
}

ShareDriver::ShareDriver(uint16_t port, std::array<uint8_t, 4> address, BrowseTimings timings) : _timings(timings)
{
    (void)daapConnect(&_client, "share.local.", port, address.data(), record, this);
    // The loop reads `_stop` and `_timings` through pointers into this object, so the thread must
    // end before the object goes away.
    _thread = std::thread([this] { daapNetworkLoop(_client, &_stop, &_timings, this); });
}

ShareDriver::~ShareDriver()
{
    // Stopping first keeps the network loop from touching the client after `daapRelease`.
    Stop();
    daapRelease(&_client);
}

void ShareDriver::Stop()
{
    _stop = 1;
    // Because of the `joinable` check, a second `Stop` does nothing. The destructor relies on this
    // after a test has already stopped the driver.
    if (_thread.joinable())
        _thread.join();
}

// The layout of `data` depends on `type`. Counts and deletions carry a `uint32_t`, while
// databases, playlists and songs carry their records. Any other type is recorded with value 0 and
// empty strings.
int ShareDriver::record(DaapClient*, uint32_t database, uint32_t playlist, int type, const void* data, size_t,
                        void* user)
{
    auto* self = static_cast<ShareDriver*>(user);
    RecordedEvent event{type, database, playlist, 0, {}, {}};
    if (type == kDaapCount || type == kDaapDeleted) {
        event.value = *static_cast<const uint32_t*>(data);
    } else if (type == kDaapDatabase) {
        const auto* record = static_cast<const DaapDatabaseRecord*>(data);
        event.value = record->id;
        event.name = record->name;
    } else if (type == kDaapPlaylist) {
        const auto* record = static_cast<const DaapPlaylistRecord*>(data);
        event.value = record->id;
        event.name = record->name;
    } else if (type == kDaapSong) {
        const auto* record = static_cast<const DaapSongRecord*>(data);
        event.value = record->id;
        event.name = record->name;
        event.album = record->album;
        event.track = record->trackNumber;
    }
    // The lock is held only for the append, so a reader copying `_events` never sees a half-added
    // event.
    std::lock_guard guard(self->_lock);
    self->_events.push_back(event);
    return 0;
}

// Returns a copy taken under the lock, so callers can iterate while the network thread keeps
// appending.
std::vector<RecordedEvent> ShareDriver::Events()
{
    std::lock_guard guard(_lock);
    return _events;
}

std::vector<RecordedEvent> ShareDriver::EventsOf(int type)
{
    std::vector<RecordedEvent> found;
    for (const RecordedEvent& event : Events())
        if (event.type == type)
            found.push_back(event);
    return found;
}

bool ShareDriver::WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& condition, int limitMs)
{
    // Each poll takes a fresh copy of the events.
    return WaitUntil([&] { return condition(Events()); }, limitMs);
}

bool ShareDriver::WaitUntil(const std::function<bool()>& condition, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        // Polls every 20 ms, so a 10000 ms limit gives about 500 checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last check after the deadline counts a condition that became true during the final sleep.
    // A zero or negative limit checks exactly once.
    return condition();
}

std::vector<std::string> fileLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that cannot be opened yields an empty vector.
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> connectingLines(const std::string& logPath)
{
    static const std::string prefix = "--Connecting to ";
    std::vector<std::string> found;
    for (const std::string& line : fileLines(logPath))
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line.substr(prefix.size()));
    return found;
}

} // namespace browse_test
