/*
 * Writes each report line to standard output and, once Open has succeeded, to the log. Each log
 * line carries the seconds since the report was made and is flushed at once, so a log kept after a
 * failed run is complete up to its last line.
 */
#include "DemoReport.h"

#include <cstdarg>

DemoReport::~DemoReport()
{
    if (_log != nullptr)
        std::fclose(_log);
}

bool DemoReport::Open(const std::string& path)
{
    _log = std::fopen(path.c_str(), "w");
    return _log != nullptr;
}

void DemoReport::Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // Copied because printing to stdout consumes the list, and Write needs it again for the log.
    va_copy(copy, arguments);
    std::vfprintf(stdout, format, arguments);
    std::fputc('\n', stdout);
    Write("", format, copy);
    va_end(copy);
    va_end(arguments);
}

void DemoReport::Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Write("  ", format, arguments);
    va_end(arguments);
}

void DemoReport::Write(const char* prefix, const char* format, va_list arguments)
{
    if (_log == nullptr)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    std::fprintf(_log, "%8.3f %s", seconds, prefix);
    std::vfprintf(_log, format, arguments);
    std::fputc('\n', _log);
    std::fflush(_log);
}
