// The process-wide holder of the toolkit's palette. It feeds the window-free
// palette from the system: colours through SysApi, the colour depth from
// the device, the scheme and the TREEVIEW border from the visual styles.
// Window thread only.
#pragma once

#include <windows.h>

#include "framework/CCmdTarget.h"
#include "toolkit/common/ColorPalette.h"

class CWtpWinThemeWrapperSharedData;

// What the palette reads, from this process's system.
class CWtpSystemColorReader : public CWtpColorSystem {
public:
    // The visual styles of the given data (the process-wide ones when null);
    // a bits-per-pixel value other than 0 stands for the display's.
    explicit CWtpSystemColorReader(CWtpWinThemeWrapperSharedData* themes = nullptr, int bitsPerPixel = 0)
        : m_pThemes(themes), m_nBitsPerPixel(bitsPerPixel) {}

    COLORREF GetSysColor(int index) override;
    bool IsLowResolution() override;
    bool IsThemeActive() override;
    bool GetCurrentThemeName(std::u16string& file, std::u16string& colour) override;
    void ReadTreeViewBorderColor(COLORREF& colour) override;

private:
    CWtpWinThemeWrapperSharedData* m_pThemes;
    int m_nBitsPerPixel;
};

class CWtpColorManager : public CCmdTarget, public CWtpColorPalette {
public:
    // Filled from the system at once.
    CWtpColorManager();

    static CWtpColorManager* Instance();

    using CWtpColorPalette::RefreshColors;
    // Rebuilds the palette from the system's colours and visual style.
    void RefreshColors();
    // 1 to 8 bits per pixel on dc (the desktop's when null).
    static BOOL IsLowResolution(HDC dc = nullptr);
};

// RefreshColors and IsLowResolution of the process-wide manager.
void WTPRefreshColors();
BOOL WTPIsLowResolution(HDC dc = nullptr);
