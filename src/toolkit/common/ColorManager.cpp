/*
 * Connects the window-free palette to this process's system. CWtpSystemColorReader answers the
 * palette's questions from SysApi, the display's colour depth and the visual-styles wrapper. The
 * process-wide CWtpColorManager rebuilds itself through such a reader when it is constructed and
 * on each RefreshColors.
 */
#include "toolkit/common/ColorManager.h"

#include <vssym32.h>

#include "framework/AfxState.h"
#include "toolkit/common/SysApi.h"
#include "toolkit/common/ThemeWrapper.h"

namespace {

CProcessLocal<CWtpColorManager> g_colorManager;

// Depths from 1 to 8 count as low; 0 and anything above 8 do not.
bool IsLowBitsPerPixel(int bits) { return bits >= 1 && bits <= 8; }

}  // namespace

COLORREF CWtpSystemColorReader::GetSysColor(int index) { return GetSysApi().GetSysColor(index); }

bool CWtpSystemColorReader::IsLowResolution() {
    // A depth given at construction replaces the device query, so a reader built with 8 reports
    // low resolution whatever the screen is.
    return m_nBitsPerPixel != 0 ? IsLowBitsPerPixel(m_nBitsPerPixel) : CWtpColorManager::IsLowResolution() != FALSE;
}

bool CWtpSystemColorReader::IsThemeActive() { return CWtpWinThemeWrapper(m_pThemes).IsThemeActive() != FALSE; }

bool CWtpSystemColorReader::GetCurrentThemeName(std::u16string& file, std::u16string& colour) {
    WCHAR fileName[MAX_PATH] = {};
    WCHAR colourName[MAX_PATH] = {};
    WCHAR sizeName[MAX_PATH] = {};
    // The size name is asked for but dropped.
    CWtpWinThemeWrapper wrapper(m_pThemes);
    if (FAILED(wrapper.GetCurrentThemeName(fileName, MAX_PATH, colourName, MAX_PATH, sizeName, MAX_PATH)))
        return false;
    file = reinterpret_cast<const char16_t*>(fileName);
    colour = reinterpret_cast<const char16_t*>(colourName);
    return true;
}

void CWtpSystemColorReader::ReadTreeViewBorderColor(COLORREF& colour) {
    CWtpWinThemeWrapper wrapper(m_pThemes);
    wrapper.OpenThemeData(nullptr, L"TREEVIEW");
    COLORREF border = 0;
    // On an unthemed system or a failed lookup, colour keeps the value the caller passed in.
    if (wrapper.IsAppThemed() && SUCCEEDED(wrapper.GetThemeColor(0, 0, TMT_BORDERCOLOR, &border)))
        colour = border;
}

CWtpColorManager::CWtpColorManager() { RefreshColors(); }

CWtpColorManager* CWtpColorManager::Instance() { return g_colorManager.GetData(); }

void CWtpColorManager::RefreshColors() {
    CWtpSystemColorReader reader;
    RefreshColors(reader);
}

BOOL CWtpColorManager::IsLowResolution(HDC dc) {
    if (dc)
        return IsLowBitsPerPixel(::GetDeviceCaps(dc, BITSPIXEL));
    const HWND desktop = ::GetDesktopWindow();
    const HDC screen = ::GetDC(desktop);
    // Without a screen DC the display is reported as not low resolution.
    if (!screen)
        return FALSE;
    const BOOL low = IsLowBitsPerPixel(::GetDeviceCaps(screen, BITSPIXEL));
    ::ReleaseDC(desktop, screen);
    return low;
}

void WTPRefreshColors() { CWtpColorManager::Instance()->RefreshColors(); }

BOOL WTPIsLowResolution(HDC dc) { return CWtpColorManager::IsLowResolution(dc); }
