// The toolkit's palette of 63 numbered colours: 1 to 29 are the system
// colours, 30 to 62 shades derived from them with fixed weights and moved
// where they lack contrast against the background they are drawn on; beside
// them ten two-colour gradients, 0 to 6 of which follow the XP colour scheme.
//
// Window-free: whatever the palette reads from the system comes through a
// CWtpColorSystem, so the whole rebuild runs natively with given inputs.
#pragma once

#include <string>

#include "toolkit/common/ColorArithmetic.h"
#include "toolkit/common/PaintManagerColor.h"

// What a palette rebuild reads from the system.
class CWtpColorSystem {
public:
    virtual ~CWtpColorSystem() = default;
    // System colour index 1 to 29.
    virtual COLORREF GetSysColor(int index) = 0;
    // A display of 8 bits per pixel or fewer.
    virtual bool IsLowResolution() = 0;
    virtual bool IsThemeActive() = 0;
    // The current visual style's file and colour names; false when unknown.
    virtual bool GetCurrentThemeName(std::u16string& file, std::u16string& colour) = 0;
    // Writes the visual style's TREEVIEW border colour into colour when it
    // can be had, else leaves it.
    virtual void ReadTreeViewBorderColor(COLORREF& colour) = 0;
};

class CWtpColorPalette : public CWtpColorArithmetic {
public:
    static constexpr unsigned kColorCount = 63;
    static constexpr int kGradientCount = 10;

    // Gradients 7 to 9 get their fixed values; the colours stay black until
    // the first RefreshColors.
    CWtpColorPalette();
    virtual ~CWtpColorPalette() = default;

    // 0 to 62: the custom colour when set, else the standard one; a larger
    // value is a literal colour and comes back unchanged.
    COLORREF GetColor(unsigned index) const;
    // An application's own colour for a colour number (kWtpColorNone: none);
    // it survives every rebuild.
    void SetCustomColor(unsigned index, COLORREF colour);
    const CWtpPaintManagerColorGradient& GetGradient(int index) const { return m_gradients[index]; }

    BOOL IsLunaColorsDisabled() const { return m_bDisableLunaColors; }
    // The chosen scheme, or the detected one when the chosen is 4 or 5.
    int GetCurrentSystemTheme() const;

    // Rebuilds colours 0 to 61, the detected scheme and gradients 0 to 6.
    void RefreshColors(CWtpColorSystem& system);
    int DetectSystemScheme(CWtpColorSystem& system) const;
    void LoadSystemColors(CWtpColorSystem& system);
    void SetDefaultDerivedColors();
    void UpdateGradients(bool lowResolution);

private:
    void SetStandard(unsigned index, COLORREF colour) { m_standard[index] = colour; }
    void BlendDerivedColors();
    void FixContrast();
    void SetBrightenedColors();

    CWtpPaintManagerColorGradient m_gradients[kGradientCount];
    BOOL m_bRoyaleIsBlue = FALSE;
    BOOL m_bDisableLunaColors = FALSE;
    COLORREF m_standard[kColorCount] = {};
    COLORREF m_custom[kColorCount];
    int m_nChosenScheme = 4;
    int m_nDetectedScheme = 0;
};
