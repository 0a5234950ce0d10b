// The screen and work areas of the monitor that holds a point, a rectangle,
// a window or the cursor, with the whole screen and the system work area as
// the fallback where the monitor functions are missing.
#pragma once

#include <windows.h>

#include "framework/Geometry.h"
#include "toolkit/common/VersionRecord.h"

class CWnd;

class CWtpMultiMonitor {
public:
    // Binds the monitor functions of "User32.dll".
    CWtpMultiMonitor();
    // Binds them from module, the ANSI monitor information before NT 4.
    CWtpMultiMonitor(HMODULE module, const CWtpVersionPredicates& version);

    static CWtpMultiMonitor* Instance();

    // Screen coordinates. Whole monitor rectangles:
    CRect GetScreenArea(POINT point);
    CRect GetScreenArea(LPCRECT rect);
    // Work areas (the cursor's monitor without an argument):
    CRect GetWorkArea(POINT point);
    CRect GetWorkArea(LPCRECT rect);
    CRect GetWorkArea(const CWnd* window);
    CRect GetWorkArea();

private:
    void Bind(HMODULE module, const CWtpVersionPredicates& version);
    CRect ScreenArea(HMONITOR monitor);
    CRect WorkArea(HMONITOR monitor);

    decltype(&::GetSystemMetrics) m_pfnGetSystemMetrics = nullptr;
    decltype(&::MonitorFromWindow) m_pfnMonitorFromWindow = nullptr;
    decltype(&::MonitorFromRect) m_pfnMonitorFromRect = nullptr;
    decltype(&::MonitorFromPoint) m_pfnMonitorFromPoint = nullptr;
    decltype(&::GetMonitorInfoW) m_pfnGetMonitorInfo = nullptr;
    HMODULE m_hUser32 = nullptr;
};
