// The Windows version tests of the toolkit, over a plain record of the
// platform id and the version numbers, so that every branch can be tried
// with a record of another system.
#pragma once

#include "framework/FrameworkTypes.h"

struct WtpVersionRecord {
    // 1: the Windows 9x platform, 2: the NT platform.
    DWORD platformId = 0;
    DWORD major = 0;
    DWORD minor = 0;
};

class CWtpVersionPredicates {
public:
    explicit CWtpVersionPredicates(const WtpVersionRecord& record) : m_record(record) {}

    BOOL IsWin95() const;
    BOOL IsWin98() const;
    BOOL IsWin9x() const;
    BOOL IsWinNT4() const;
    BOOL IsWinNT4OrGreater() const;
    BOOL IsWin2000() const;
    BOOL IsWin2KOrGreater() const;
    BOOL IsWinXP() const;
    BOOL IsWinXPOrGreater() const;
    BOOL IsWinVersion(DWORD major, DWORD minor) const;
    BOOL IsWinVersionOrGreater(DWORD major, DWORD minor) const;

    const WtpVersionRecord& GetRecord() const { return m_record; }

protected:
    WtpVersionRecord m_record;
};

// A library version (major in the high word, minor in the low word) as the
// toolkit keeps it: 0, no version found, counts as 4.0.
DWORD WtpKnownComCtlVersion(DWORD version);
