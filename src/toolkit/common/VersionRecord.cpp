/*
 * Answers every version question from the stored record alone, so any platform id and version
 * numbers can be handed in. The exact tests compare both numbers. The "or greater" tests compare
 * the major number first and look at the minor only when the majors tie.
 */
#include "toolkit/common/VersionRecord.h"

namespace {

constexpr DWORD kPlatform9x = 1;
constexpr DWORD kPlatformNT = 2;

}  // namespace

BOOL CWtpVersionPredicates::IsWin95() const {
    // A minor below 10 keeps the 4.10 record, which IsWin98 matches, out of this test.
    return m_record.platformId == kPlatform9x && m_record.major == 4 && m_record.minor < 10;
}

BOOL CWtpVersionPredicates::IsWin98() const { return m_record.platformId == kPlatform9x && IsWinVersion(4, 10); }

BOOL CWtpVersionPredicates::IsWin9x() const { return m_record.platformId == kPlatform9x; }

BOOL CWtpVersionPredicates::IsWinNT4() const { return m_record.platformId == kPlatformNT && IsWinVersion(4, 0); }

BOOL CWtpVersionPredicates::IsWinNT4OrGreater() const {
    return m_record.platformId >= kPlatformNT && m_record.major >= 4;
}

BOOL CWtpVersionPredicates::IsWin2000() const { return m_record.platformId == kPlatformNT && IsWinVersion(5, 0); }

BOOL CWtpVersionPredicates::IsWin2KOrGreater() const {
    return m_record.platformId >= kPlatformNT && m_record.major >= 5;
}

BOOL CWtpVersionPredicates::IsWinXP() const { return m_record.platformId == kPlatformNT && IsWinVersion(5, 1); }

BOOL CWtpVersionPredicates::IsWinXPOrGreater() const {
    return m_record.platformId > kPlatform9x && IsWinVersionOrGreater(5, 1);
}

BOOL CWtpVersionPredicates::IsWinVersion(DWORD major, DWORD minor) const {
    return m_record.major == major && m_record.minor == minor;
}

BOOL CWtpVersionPredicates::IsWinVersionOrGreater(DWORD major, DWORD minor) const {
    // Example: asking (5, 1) of a 6.0 record is true at once since 5 < 6; asking it of a 5.0
    // record is false, as 0 < 1.
    return major < m_record.major || (major == m_record.major && m_record.minor >= minor);
}

DWORD WtpKnownComCtlVersion(DWORD version) { return version != 0 ? version : 0x00040000; }
