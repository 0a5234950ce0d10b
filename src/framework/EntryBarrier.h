// The barrier at every entry from Win32 into the window framework (window,
// hook and thread procedures): an exception crossing user32 ends the process,
// so it is caught here, logged with the entry's name, and the entry answers
// its default result. Framework exceptions (thrown as pointers) are deleted.
#pragma once

#include "framework/Exceptions.h"
#include "winelib/EntryGuard.h"

template <typename Result, typename Body>
Result AfxGuardEntry(const char* entry, Result fallback, Body&& body) noexcept
{
    return GuardEntry(entry, fallback, [&]() -> Result {
        try {
            return body();
        } catch (CException* e) {
            ReportEntryException(entry, e->GetRuntimeClass()->m_lpszClassName);
            e->Delete();
            return fallback;
        }
    });
}
