// A system library found already loaded or loaded on demand, with its
// functions found by name and its own version (DllGetVersion).
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <string>

class CWtpModuleHandle {
public:
    // How the handle was obtained.
    enum State { none = 0, foundLoaded = 1, loaded = 2 };

    CWtpModuleHandle() = default;
    explicit CWtpModuleHandle(LPCWSTR name) { Init(name); }
    virtual ~CWtpModuleHandle() { ReleaseModule(); }
    CWtpModuleHandle(const CWtpModuleHandle&) = delete;
    CWtpModuleHandle& operator=(const CWtpModuleHandle&) = delete;

    // The module already loaded, else loaded now; TRUE when either worked.
    BOOL Init(LPCWSTR name);
    // Releases the current module, then takes the module in that one way.
    BOOL GetModuleHandle(LPCWSTR name);
    BOOL LoadLibrary(LPCWSTR name);
    // Frees the library only when this object loaded it.
    void ReleaseModule();

    // (major << 16) | minor from the library's DllGetVersion, asked once; 0
    // without it.
    DWORD GetModuleVersion();
    // FALSE without a module; with a minimum version (major in the high word)
    // above the module's, clears function and answers FALSE.
    template <class Function>
    BOOL GetProcAddress(Function* function, LPCSTR name, DWORD minimumVersion = 0) {
        void* found = nullptr;
        const BOOL result = FindProc(&found, name, minimumVersion);
        *function = reinterpret_cast<Function>(found);
        return result;
    }

    HMODULE GetHandle() const { return m_hModule; }
    State GetState() const { return m_eModuleState; }

private:
    BOOL FindProc(void** function, LPCSTR name, DWORD minimumVersion);

    std::u16string m_strModuleName;
    HMODULE m_hModule = nullptr;
    State m_eModuleState = none;
    DLLVERSIONINFO m_dvInfo{};
};
