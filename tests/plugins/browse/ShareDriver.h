// Drives one share through the DAAP client's entry points the way the
// plug-in does: daapConnect on the caller's thread, then a network thread
// running daapNetworkLoop, with every user event recorded.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/browse/DaapEntryPoints.h"

namespace browse_test {

struct RecordedEvent {
    int type;
    uint32_t database;
    uint32_t playlist;
    uint32_t value; // a count, a deleted id, or the record's id
    std::string name;
    std::string album; // songs
    uint16_t track = 0;
};

// Short periods: the idle wait is 3 × 100 ms.
BrowseTimings fastTimings();

class ShareDriver {
public:
    ShareDriver(uint16_t port, std::array<uint8_t, 4> address = {127, 0, 0, 1},
                BrowseTimings timings = fastTimings());
    ~ShareDriver();
    ShareDriver(const ShareDriver&) = delete;
    ShareDriver& operator=(const ShareDriver&) = delete;

    std::vector<RecordedEvent> Events();
    std::vector<RecordedEvent> EventsOf(int type);
    // Polls until the condition holds over the events, at most limitMs.
    bool WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& condition, int limitMs = 10000);
    static bool WaitUntil(const std::function<bool()>& condition, int limitMs);
    // Ends the network thread (the client stays).
    void Stop();
    DaapClient* Client() const { return _client; }

private:
    static int record(DaapClient*, uint32_t database, uint32_t playlist, int event, const void* data, size_t,
                      void* user);

    BrowseTimings _timings;
    DaapClient* _client = nullptr;
    std::atomic<int32_t> _stop{0};
    std::mutex _lock;
    std::vector<RecordedEvent> _events;
    std::thread _thread;
};

// The lines of a text file.
std::vector<std::string> fileLines(const std::string& path);
// The log's "--Connecting to " lines, without that prefix.
std::vector<std::string> connectingLines(const std::string& logPath);

} // namespace browse_test
