/*
 * Each DebugLog method takes the same mutex, so opening, closing and writing never overlap between
 * threads.
 */
#include "plugins/browse/DebugLog.h"

#include <cinttypes>

DebugLog::~DebugLog()
{
    Close();
}

bool DebugLog::Open(const std::string& path)
{
    std::lock_guard guard(_lock);
    // Reopening closes the previous file first.
    if (_file)
        std::fclose(_file);
    _file = std::fopen(path.c_str(), "w");
    return _file != nullptr;
}

void DebugLog::Close()
{
    std::lock_guard guard(_lock);
    if (_file)
        std::fclose(_file);
    _file = nullptr;
}

void DebugLog::Line(std::string_view text)
{
    std::lock_guard guard(_lock);
    if (!_file)
        return;
    std::fwrite(text.data(), 1, text.size(), _file);
    std::fputc('\n', _file);
    // Flushed after every line so the file is complete up to the last line written.
    std::fflush(_file);
}

DebugLog& browseLog()
{
    // Built on first use; C++ makes that first construction thread-safe.
    static DebugLog log;
    return log;
}

std::string hexText(uint64_t value)
{
    char text[24];
    // Lowercase hex without a prefix; 24 bytes hold the 16 digits of any 64-bit value plus the
    // terminator.
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}
