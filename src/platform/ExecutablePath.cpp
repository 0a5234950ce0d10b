/*
 * Finds the running program's path from the /proc/self/exe link, or falls back to the name given.
 */
#include "platform/ExecutablePath.h"

#include <climits>
#include <unistd.h>

std::string ExecutablePath(const char* fallback)
{
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A result that fills the buffer may be cut short, so it counts as failure.
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(length));
    return fallback ? fallback : "";
}
