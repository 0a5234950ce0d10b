/*
 * Chooses control font faces only from what a CWtpFontPort reports, so the same logic runs against
 * the real system or a test double. Face names are compared without regard to case through
 * CString, and charsets above kLastWesternCharSet count as non-Western.
 */
#include "toolkit/drawing/FontChoice.h"

#include "framework/CString.h"

namespace {

constexpr char16_t kArial[] = u"Arial";
constexpr char16_t kTahoma[] = u"Tahoma";

// ANSI, default and symbol character sets are 0, 1 and 2.
constexpr int kLastWesternCharSet = 2;

bool SameFace(const std::u16string& a, const char16_t* b) { return CString(a.c_str()).CompareNoCase(b) == 0; }

bool Given(const char16_t* face) { return face && *face; }

}  // namespace

std::u16string WtpDefaultFontName(CWtpFontPort& port, bool preferTahoma) {
    const WtpFontFace gui = port.DefaultGuiFont();
    // For example, a GUI font of charset 128 on Windows 2000 wins over Arial unless its name is
    // the MS Shell Dlg alias.
    const bool systemFaceWins =
        gui.charSet > kLastWesternCharSet && port.IsWin2KOrGreater() && !SameFace(gui.name, u"MS Shell Dlg");
    // Without Arial installed, the GUI font's face is used even for a Western charset, and Tahoma
    // is then never tried.
    if (systemFaceWins || !port.FontExists(kArial))
        return gui.name;
    if (preferTahoma && port.FontExists(kTahoma))
        return kTahoma;
    return kArial;
}

WtpControlFontFaces WtpChooseControlFontFaces(CWtpFontPort& port, const char16_t* face, const char16_t* verticalFace,
                                              bool preferTahoma) {
    const WtpFontFace menu = port.MenuFont();
    WtpControlFontFaces faces;
    faces.face = menu.name;
    if (Given(face)) {
        // A given face that is not installed leaves the menu face in place and faceForMetricFonts
        // false.
        if (port.FontExists(face)) {
            faces.face = face;
            faces.faceForMetricFonts = true;
        }
    } else if (preferTahoma && menu.charSet <= kLastWesternCharSet && port.FontExists(kTahoma)) {
        faces.face = kTahoma;
    }

    faces.verticalFace = faces.face;
    // The vertical face starts as the chosen horizontal face. When none is given, Arial replaces
    // it unless the menu font is already Tahoma.
    if (Given(verticalFace)) {
        if (port.FontExists(verticalFace))
            faces.verticalFace = verticalFace;
    } else if (!SameFace(menu.name, kTahoma) && port.FontExists(kArial)) {
        faces.verticalFace = kArial;
    }
    return faces;
}
