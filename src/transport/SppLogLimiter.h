// Keeps a flood of bad datagrams from flooding the log: each text is
// written at most once a second, followed by a count of the lines like it
// that were left out since. Keyed by the format text itself (its address),
// so every call site is limited on its own. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "foundation/TpnLog.h"

class SppLogLimiter {
public:
    static constexpr uint32_t INTERVAL_MS = 1000;

    // Writes the line when its text was not written within the last
    // second at `nowTick`; otherwise only counts it.
    void Log(uint32_t nowTick, int level, const char* file, int line, const char* format, ...)
        TPN_PRINTF_FORMAT(6, 7);

private:
    struct Entry {
        uint32_t lastTick = 0;
        int leftOut = 0;
    };
    std::mutex _mutex;
    std::map<const char*, Entry> _entries;
};

// Logs through `limiter` when there is one, else always.
#define SPP_LOG_LIMITED(limiter, nowTick, level, ...)                                   \
    do {                                                                                \
        if (limiter)                                                                    \
            (limiter)->Log((nowTick), (level), __FILE__, __LINE__, __VA_ARGS__);        \
        else                                                                            \
            tpn_log_message((level), __FILE__, __LINE__, __VA_ARGS__);                  \
    } while (0)
