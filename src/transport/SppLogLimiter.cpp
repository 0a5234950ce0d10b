/*
 * Rate-limits logging per format pointer. The lock covers only the map bookkeeping; the message
 * itself is written outside it.
 */
#include "transport/SppLogLimiter.h"

#include <cstdarg>

void SppLogLimiter::Log(uint32_t nowTick, int level, const char* file, int line, const char* format, ...) {
    int leftOut = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto [entry, first] = _entries.try_emplace(format);
        // Unsigned subtraction stays right across a tick wrap: lastTick 4294967000 and nowTick 200
        // give 496 ms.
        if (!first && nowTick - entry->second.lastTick < INTERVAL_MS) {
            ++entry->second.leftOut;
            return;
        }
        entry->second.lastTick = nowTick;
        leftOut = entry->second.leftOut;
        entry->second.leftOut = 0;
    }
    va_list args;
    va_start(args, format);
    tpn_log_vmessage(level, file, line, format, args);
    va_end(args);
    if (leftOut > 0)
        tpn_log_message(level, file, line, "%d more lines like the one above were left out",
                        leftOut);
}
