/*
 * Answers the font port from the running system. Face checks go to the draw helpers, the GUI font
 * is the stock object, the menu font comes from the non-client metrics, and the version question
 * goes to the version record.
 */
#include "toolkit/drawing/SystemFontPort.h"

#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/drawing/DrawHelpers.h"
#include "toolkit/drawing/FontStructs.h"

namespace {

WtpFontFace Face(const LOGFONTW& font) {
    return WtpFontFace{reinterpret_cast<const char16_t*>(font.lfFaceName), font.lfCharSet};
}

}  // namespace

bool CWtpSystemFontPort::FontExists(const char16_t* face) {
    return CWtpDrawHelpers::FontExists(reinterpret_cast<LPCWSTR>(face)) != FALSE;
}

WtpFontFace CWtpSystemFontPort::DefaultGuiFont() {
    CWtpLogFont font;
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, static_cast<LOGFONTW*>(&font));
    return Face(font);
}

WtpFontFace CWtpSystemFontPort::MenuFont() { return Face(CWtpNonClientMetrics().lfMenuFont); }

bool CWtpSystemFontPort::IsWin2KOrGreater() { return CWtpOSVersionInfo::Instance()->IsWin2KOrGreater() != FALSE; }
