#include "winelib/CommonControlsVersion.h"

#include <shlwapi.h>

namespace {

// Whether the active activation context sends comctl32 to a side-by-side
// assembly: only the version 6 manifest does.
bool Version6ContextActive() {
    ACTCTX_SECTION_KEYED_DATA data{};
    data.cbSize = sizeof data;
    return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll",
                                    &data) != FALSE;
}

}  // namespace

bool GetCommonControlsVersion(CommonControlsVersion& version) {
    // Loaded by name (and so through the active context), kept loaded: the
    // windows of the process use it anyway.
    HMODULE library = LoadLibraryW(L"comctl32.dll");
    if (!library)
        return false;
    auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetVersion")));
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    if (!getVersion || FAILED(getVersion(&info)))
        return false;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    if (version.major < 6 && Version6ContextActive()) {
        version.major = 6;
        version.minor = 0;
    }
    return true;
}
