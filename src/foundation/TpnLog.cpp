// Formats log records and passes them to log4cxx's root logger.
#include "foundation/TpnLog.h"

#include <cstdio>
#include <string>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/location/locationinfo.h>

namespace {

// Room for one formatted record; a longer text is cut to fit.
constexpr size_t kLogBufferSize = 8192;

log4cxx::LevelPtr levelFor(int level)
{
    // Made together, once: log4cxx makes each level at its first use, which
    // is not safe from two threads at once (the first error of a run may be
    // logged by two threads together).
    static const log4cxx::LevelPtr levels[] = {log4cxx::Level::getDebug(), log4cxx::Level::getInfo(),
                                               log4cxx::Level::getWarn(), log4cxx::Level::getError()};
    static_assert(TPN_DEBUG == 0 && TPN_INFO == 1 && TPN_WARNING == 2 && TPN_ERROR == 3);
    return level >= TPN_DEBUG && level <= TPN_ERROR ? levels[level] : nullptr;
}

} // namespace

void tpn_log_vmessage(int level, const char* file, int line, const char* format, va_list args)
{
    try {
        char buffer[kLogBufferSize];
        int written = vsnprintf(buffer, sizeof buffer, format, args);
        if (written <= 0)
            return;
        log4cxx::LevelPtr mapped = levelFor(level);
        if (!mapped)
            return;
        // Fetched once: the first fetch initialises log4cxx, which is not safe
        // to do from several threads at once.
        static const log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
        if (!root->isEnabledFor(mapped))
            return;
        const char* fileName = file ? file : "";
        log4cxx::spi::LocationInfo location(fileName, log4cxx::spi::LocationInfo::calcShortFileName(fileName), "", line);
        // The text is handed over as it is (UTF-8 or raw bytes): the plain
        // forcedLog would decode it through the C library's locale, and under
        // the "C" locale every byte from 0x80 would become '?'.
        root->forcedLogLS(mapped, log4cxx::LogString(buffer), location);
    } catch (...) {
        // A logging failure must never reach the caller.
    }
}

void tpn_log_message(int level, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    tpn_log_vmessage(level, file, line, format, args);
    va_end(args);
}

void tpn_port_log_message(int level, const char* file, int line, const char* format, ...)
{
    if (level == TPN_DEBUG)
        return;
    va_list args;
    va_start(args, format);
    tpn_log_vmessage(level, file, line, format, args);
    va_end(args);
}

void tpn_set_log_level(int level)
{
    log4cxx::LevelPtr mapped = levelFor(level);
    if (!mapped)
        return;
    try {
        log4cxx::Logger::getRootLogger()->setLevel(mapped);
    } catch (...) {
    }
}
