// Gives the process the version record of another system for one test and
// puts the real one back.
#pragma once

#include "toolkit/common/OSVersionInfo.h"

class ScopedVersionRecord {
public:
    explicit ScopedVersionRecord(const WtpVersionRecord& record)
        : m_saved(CWtpOSVersionInfo::Instance()->GetRecord()) {
        CWtpOSVersionInfo::Instance()->SetRecord(record);
    }
    ~ScopedVersionRecord() { CWtpOSVersionInfo::Instance()->SetRecord(m_saved); }
    ScopedVersionRecord(const ScopedVersionRecord&) = delete;
    ScopedVersionRecord& operator=(const ScopedVersionRecord&) = delete;

private:
    WtpVersionRecord m_saved;
};

inline constexpr WtpVersionRecord kWindows98{1, 4, 10};
inline constexpr WtpVersionRecord kWindowsNT4{2, 4, 0};
