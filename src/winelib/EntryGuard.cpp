#include "winelib/EntryGuard.h"

#include <string>

#include "host/HostLog.h"

void ReportEntryException(const char* entry, const char* what) noexcept {
    try {
        const std::string text = std::string("Exception <") + what + "> caught at the entry of " + entry;
        HOST_LOG(HOST_LOG_ERROR, text.c_str());
    } catch (...) {
        // Out of memory while reporting: the entry still returns its fallback.
    }
}
