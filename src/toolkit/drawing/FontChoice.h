// Which font faces the toolkit's controls use, decided from what the
// system offers: installed faces, the stock GUI font, the menu font and the
// Windows version all come through a port, so every branch can be tried
// with a made-up system.
#pragma once

#include <string>

struct WtpFontFace {
    std::u16string name;
    int charSet = 0;
};

class CWtpFontPort {
public:
    virtual ~CWtpFontPort() = default;
    // Compared without regard to case.
    virtual bool FontExists(const char16_t* face) = 0;
    // The stock DEFAULT_GUI_FONT.
    virtual WtpFontFace DefaultGuiFont() = 0;
    // The non-client metrics' menu font.
    virtual WtpFontFace MenuFont() = 0;
    virtual bool IsWin2KOrGreater() = 0;
};

// The face of text drawn without a font of its own: "Arial" when installed,
// unless the GUI font is of a non-Western character set on Windows 2000 or
// later and is not the "MS Shell Dlg" alias; with preferTahoma, "Tahoma"
// instead of "Arial" when installed.
std::u16string WtpDefaultFontName(CWtpFontPort& port, bool preferTahoma);

// The faces of the shared control fonts, from an optional face and an
// optional vertical face (null or empty: none).
struct WtpControlFontFaces {
    // The face of the normal, bold and underlined fonts.
    std::u16string face;
    // The given face replaces the status and small-caption faces too.
    bool faceForMetricFonts = false;
    // The face of the two vertical fonts.
    std::u16string verticalFace;
};

WtpControlFontFaces WtpChooseControlFontFaces(CWtpFontPort& port, const char16_t* face, const char16_t* verticalFace,
                                              bool preferTahoma);
