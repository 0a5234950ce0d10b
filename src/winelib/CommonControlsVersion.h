// The version of the common controls a window of this thread gets.
//
// Wine 8's comctl32 answers DllGetVersion with 5.81 even when the program's
// manifest selects the version 6 assembly, though it then draws themed
// controls; every "visual styles on" decision taken on that number would be
// wrong. The version is therefore reported as 6.0 whenever the active
// activation context redirects comctl32 to the version 6 assembly.
#pragma once

#include <windows.h>

struct CommonControlsVersion {
    DWORD major = 0;
    DWORD minor = 0;
};

// False when comctl32 cannot be loaded or has no DllGetVersion.
[[nodiscard]] bool GetCommonControlsVersion(CommonControlsVersion& version);
