/*
 * A process-wide instance binds the monitor functions of one module. Each query maps its argument
 * to a monitor with MONITOR_DEFAULTTONULL and hands it to ScreenArea or WorkArea. Those read the
 * monitor's rectangles and fall back to the primary screen size or the system work area when the
 * monitor is null or the lookup fails. Binding is all-or-nothing, so one missing function sends
 * every query down the fallback path.
 */
#include "toolkit/common/MultiMonitor.h"

#include "framework/AfxState.h"
#include "framework/CWnd.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/SysApi.h"

namespace {

CProcessLocal<CWtpMultiMonitor> g_multiMonitor;

}  // namespace

// Uses the User32 already loaded in the process and the process's version record.
CWtpMultiMonitor::CWtpMultiMonitor() { Bind(::GetModuleHandleW(L"User32.dll"), *CWtpOSVersionInfo::Instance()); }

CWtpMultiMonitor::CWtpMultiMonitor(HMODULE module, const CWtpVersionPredicates& version) { Bind(module, version); }

CWtpMultiMonitor* CWtpMultiMonitor::Instance() { return g_multiMonitor.GetData(); }

void CWtpMultiMonitor::Bind(HMODULE module, const CWtpVersionPredicates& version) {
    m_hUser32 = module;
    if (!module)
        return;
    m_pfnGetSystemMetrics = WtpGetProc<decltype(m_pfnGetSystemMetrics)>(module, "GetSystemMetrics");
    m_pfnMonitorFromWindow = WtpGetProc<decltype(m_pfnMonitorFromWindow)>(module, "MonitorFromWindow");
    m_pfnMonitorFromRect = WtpGetProc<decltype(m_pfnMonitorFromRect)>(module, "MonitorFromRect");
    m_pfnMonitorFromPoint = WtpGetProc<decltype(m_pfnMonitorFromPoint)>(module, "MonitorFromPoint");
    // MONITORINFO is the same record in both forms.
    m_pfnGetMonitorInfo = WtpGetProc<decltype(m_pfnGetMonitorInfo)>(
        module, version.IsWinNT4OrGreater() ? "GetMonitorInfoW" : "GetMonitorInfoA");
    // All five or none, so no query ever mixes a found function with a missing one.
    if (!m_pfnGetSystemMetrics || !m_pfnMonitorFromWindow || !m_pfnMonitorFromRect || !m_pfnMonitorFromPoint ||
        !m_pfnGetMonitorInfo) {
        m_pfnGetSystemMetrics = nullptr;
        m_pfnMonitorFromWindow = nullptr;
        m_pfnMonitorFromRect = nullptr;
        m_pfnMonitorFromPoint = nullptr;
        m_pfnGetMonitorInfo = nullptr;
    }
}

CRect CWtpMultiMonitor::ScreenArea(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Only rcMonitor is used; for example, a 1280x1024 monitor placed at 1920,0 gives (1920, 0,
    // 3200, 1024).
    if (monitor && m_pfnGetMonitorInfo && m_pfnGetMonitorInfo(monitor, &info))
        return CRect(info.rcMonitor);
    // Without a monitor, the primary screen from the origin, sized through the system
    // GetSystemMetrics rather than the bound pointer.
    return CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
}

CRect CWtpMultiMonitor::WorkArea(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && m_pfnGetMonitorInfo && m_pfnGetMonitorInfo(monitor, &info))
        return CRect(info.rcWork);
    RECT area{};
    // The area stays empty if the call fails.
    GetSysApi().SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return CRect(area);
}

CRect CWtpMultiMonitor::GetScreenArea(POINT point) {
    // A point on no monitor gives a null monitor and so the primary-screen fallback.
    return ScreenArea(m_pfnMonitorFromPoint ? m_pfnMonitorFromPoint(point, MONITOR_DEFAULTTONULL) : nullptr);
}

CRect CWtpMultiMonitor::GetScreenArea(LPCRECT rect) {
    return ScreenArea(m_pfnMonitorFromRect ? m_pfnMonitorFromRect(rect, MONITOR_DEFAULTTONULL) : nullptr);
}

CRect CWtpMultiMonitor::GetWorkArea(POINT point) {
    return WorkArea(m_pfnMonitorFromPoint ? m_pfnMonitorFromPoint(point, MONITOR_DEFAULTTONULL) : nullptr);
}

CRect CWtpMultiMonitor::GetWorkArea(LPCRECT rect) {
    return WorkArea(m_pfnMonitorFromRect ? m_pfnMonitorFromRect(rect, MONITOR_DEFAULTTONULL) : nullptr);
}

CRect CWtpMultiMonitor::GetWorkArea(const CWnd* window) {
    // A null window is asked about with a null handle.
    const HWND handle = window ? window->m_hWnd : nullptr;
    return WorkArea(m_pfnMonitorFromWindow ? m_pfnMonitorFromWindow(handle, MONITOR_DEFAULTTONULL) : nullptr);
}

CRect CWtpMultiMonitor::GetWorkArea() {
    // A failed GetCursorPos leaves 0,0, the primary monitor's origin.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    return GetWorkArea(cursor);
}
