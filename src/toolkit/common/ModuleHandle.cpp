/*
 * Holds one module handle, either found among the loaded modules or loaded on demand, and
 * remembers which, so that ReleaseModule frees only what it loaded. The module's DllGetVersion
 * result is read once and cached, and FindProc uses it to refuse functions of a module older than
 * asked.
 */
#include "toolkit/common/ModuleHandle.h"

#include "toolkit/common/SysApi.h"

// A module already loaded is preferred and loading is tried only when none is found; each attempt
// first releases whatever the object held.
BOOL CWtpModuleHandle::Init(LPCWSTR name) { return GetModuleHandle(name) || LoadLibrary(name); }

BOOL CWtpModuleHandle::GetModuleHandle(LPCWSTR name) {
    ReleaseModule();
    m_hModule = ::GetModuleHandleW(name);
    if (!m_hModule)
        return FALSE;
    m_eModuleState = foundLoaded;
    m_strModuleName = reinterpret_cast<const char16_t*>(name);
    return TRUE;
}

BOOL CWtpModuleHandle::LoadLibrary(LPCWSTR name) {
    ReleaseModule();
    m_hModule = GetSysApi().LoadLibraryW(name);
    if (!m_hModule)
        return FALSE;
    m_eModuleState = loaded;
    m_strModuleName = reinterpret_cast<const char16_t*>(name);
    return TRUE;
}

void CWtpModuleHandle::ReleaseModule() {
    // A module only found, not loaded, is not freed, since this object took no reference to it.
    if (m_eModuleState == loaded && m_hModule)
        ::FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_eModuleState = none;
    m_strModuleName.clear();
    m_dvInfo = {};
}

DWORD CWtpModuleHandle::GetModuleVersion() {
    // A cbSize of zero marks the version as not yet asked; ReleaseModule resets it to that state.
    if (m_dvInfo.cbSize == 0 && m_hModule) {
        m_dvInfo.cbSize = sizeof m_dvInfo;
        auto getVersion = WtpGetProc<DLLGETVERSIONPROC>(m_hModule, "DllGetVersion");
        if (!getVersion || FAILED(getVersion(&m_dvInfo))) {
            m_dvInfo = {};
            // Asked once: the record keeps its size with no version in it.
            m_dvInfo.cbSize = sizeof m_dvInfo;
        }
    }
    // Major in the high word and minor in the low, so version 6.0 gives 0x00060000 and compares in
    // order with a minimumVersion built the same way; no version gives 0.
    return MAKELONG(m_dvInfo.dwMinorVersion, m_dvInfo.dwMajorVersion);
}

BOOL CWtpModuleHandle::FindProc(void** function, LPCSTR name, DWORD minimumVersion) {
    *function = nullptr;
    if (!m_hModule)
        return FALSE;
    // A minimumVersion of 0 skips the version check, so no DllGetVersion call is made.
    if (minimumVersion != 0 && GetModuleVersion() < minimumVersion)
        return FALSE;
    *function = reinterpret_cast<void*>(GetSysApi().GetProcAddress(m_hModule, name));
    return *function != nullptr;
}
