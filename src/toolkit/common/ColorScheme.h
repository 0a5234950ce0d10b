// The three colour schemes of the XP visual style the palette recognises,
// and the gradient colours each of them gets.
#pragma once

#include <string>

#include "toolkit/common/PaintManagerColor.h"

// The values of the chosen and the detected scheme; 4 and 5 as the chosen
// scheme follow the detected one.
enum WtpColorScheme : int {
    wtpSchemeNone = 0,
    wtpSchemeBlue = 1,
    wtpSchemeOlive = 2,
    wtpSchemeSilver = 3,
    wtpSchemeAutomatic = 4,
    wtpSchemeDefault = 5,
};

// The scheme of the current visual style's file and colour names (any
// letter case); royale counts as blue only when asked.
int WtpSchemeFromThemeName(const std::u16string& file, const std::u16string& colour, bool royaleIsBlue);

struct WtpSchemeGradient {
    COLORREF first;
    COLORREF second;
    float factor;
};

// Colour 54 and gradients 0 to 6 of schemes 1 to 3.
struct WtpSchemeColors {
    COLORREF colour54;
    WtpSchemeGradient gradients[7];
};
const WtpSchemeColors& WtpSchemeColorsOf(int scheme);
