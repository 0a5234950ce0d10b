// Puts the system function table back as it was when a test swapped
// entries for fakes.
#pragma once

#include "toolkit/common/SysApi.h"

class ScopedSysApi {
public:
    ScopedSysApi() : m_saved(GetSysApi()) {}
    ~ScopedSysApi() { GetSysApi() = m_saved; }
    ScopedSysApi(const ScopedSysApi&) = delete;
    ScopedSysApi& operator=(const ScopedSysApi&) = delete;

    // The table as it was.
    const SysApi& Saved() const { return m_saved; }

private:
    SysApi m_saved;
};
