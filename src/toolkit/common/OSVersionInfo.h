// The Windows version of the process (read once) and the version of the
// common controls a window of it gets.
#pragma once

#include <windows.h>

#include "toolkit/common/VersionRecord.h"

class CWtpOSVersionInfo : public CWtpVersionPredicates {
public:
    // Reads the system's version record.
    CWtpOSVersionInfo();

    static CWtpOSVersionInfo* Instance();
    // Major version in the high word, minor in the low word; 4.0 when unknown.
    // Under the version 6 activation context this is 6.0 even where Wine's
    // comctl32 says 5.81. Found once and kept.
    static DWORD GetComCtlVersion();
    // Tests stand in the record of another system.
    void SetRecord(const WtpVersionRecord& record) { m_record = record; }

private:
    DWORD m_dwComCtlVersion = 0;
};
