// A Win32 critical section and its scoped lock, for the toolkit objects that
// other threads reach (the skin framework's maps, the image stores).
#pragma once

#include <windows.h>

class CWtpCriticalSection {
public:
    CWtpCriticalSection() { ::InitializeCriticalSection(&m_section); }
    ~CWtpCriticalSection() { ::DeleteCriticalSection(&m_section); }
    CWtpCriticalSection(const CWtpCriticalSection&) = delete;
    CWtpCriticalSection& operator=(const CWtpCriticalSection&) = delete;

    void EnterCritical() { ::EnterCriticalSection(&m_section); }
    void LeaveCritical() { ::LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class CWtpLockGuard {
public:
    explicit CWtpLockGuard(CWtpCriticalSection& section) : m_section(section) { m_section.EnterCritical(); }
    ~CWtpLockGuard() { m_section.LeaveCritical(); }
    CWtpLockGuard(const CWtpLockGuard&) = delete;
    CWtpLockGuard& operator=(const CWtpLockGuard&) = delete;

private:
    CWtpCriticalSection& m_section;
};
