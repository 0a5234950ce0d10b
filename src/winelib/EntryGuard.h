// Every entry from Win32 into our code (window, dialog, hook and thread
// procedures) runs its body through GuardEntry.
//
// A C++ exception that unwinds into Wine's dispatcher ends the process
// (std::terminate), so it is caught at the entry, logged with the entry's
// name, and the entry returns its fallback value instead.
#pragma once

#include <exception>

// Logs "Exception <what> caught at the entry of <entry>" at error level.
void ReportEntryException(const char* entry, const char* what) noexcept;

template <typename Result, typename Body>
Result GuardEntry(const char* entry, Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        ReportEntryException(entry, error.what());
    } catch (...) {
        ReportEntryException(entry, "of unknown type");
    }
    return fallback;
}
