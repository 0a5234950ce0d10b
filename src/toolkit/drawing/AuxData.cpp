/*
 * Builds the shared record, which is kept in a process-local holder and reached through Instance.
 * The constructor takes the version flags and the common-controls version first, then colours from
 * the palette, metrics, cursors and the ten fonts, in that order. CopyColors, ReadMetrics,
 * LoadCursors and BuildFonts can each be called again to refresh their part. BuildFonts first
 * frees every font, and the destructor frees them once more.
 */
#include "toolkit/drawing/AuxData.h"

#include "framework/AfxState.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/ResourceManager.h"
#include "toolkit/common/SysApi.h"
#include "toolkit/drawing/DrawHelpers.h"
#include "toolkit/drawing/FontChoice.h"
#include "toolkit/drawing/FontStructs.h"
#include "toolkit/drawing/SystemFontPort.h"

namespace {

CProcessLocal<CWtAuxData> g_auxData;

// Read in step with the member list in CopyColors: the i-th number feeds the i-th colour there, so
// both lists must keep the same order and the same length of twenty.
constexpr unsigned kSystemColorNumbers[] = {15, 16, 21, 20, 22, 18, 17, 13, 14, 4, 7, 5, 6, 8, 2, 3, 27, 28, 9, 19};
constexpr unsigned kFirstToolkitColor = 30;

constexpr LONG kBold = 700;
// Text running downward.
constexpr LONG kVerticalEscapement = 2700;
constexpr LONG kVerticalOrientation = 900;

// Lists every CFont member so that FreeFonts can release them all in one loop; a font added to the
// class must also be added here, or it is not freed with the others.
constexpr CFont CWtAuxData::*kFonts[] = {
    &CWtAuxData::font,          &CWtAuxData::fontBold,          &CWtAuxData::fontULine,   &CWtAuxData::fontVert,
    &CWtAuxData::fontVertBold,  &CWtAuxData::fontIconTitle,     &CWtAuxData::fontIconTitleBold,
    &CWtAuxData::fontMarlett,   &CWtAuxData::fontStatus,        &CWtAuxData::fontSmCaption,
};

void SetFace(LOGFONTW& font, const std::u16string& face) {
    // lstrcpynW stops at LF_FACESIZE characters, counting the terminator, so a longer face name is
    // cut short.
    lstrcpynW(font.lfFaceName, reinterpret_cast<LPCWSTR>(face.c_str()), LF_FACESIZE);
}

}  // namespace

CWtAuxData::CWtAuxData() {
    const CWtpOSVersionInfo* version = CWtpOSVersionInfo::Instance();
    bWin95 = version->IsWin95();
    bWin98 = version->IsWin98();
    bWinNT4 = version->IsWinNT4();
    bWin2K = version->IsWin2000();
    bWinXP = version->IsWinXP();
    nComCtlVersion = CWtpOSVersionInfo::GetComCtlVersion();
    CopyColors();
    ReadMetrics();
    LoadCursors();
    BuildFonts();
}

CWtAuxData::~CWtAuxData() { FreeFonts(); }

CWtAuxData* CWtAuxData::Instance() { return g_auxData.GetData(); }

void CWtAuxData::CopyColors() {
    WTPRefreshColors();
    const CWtpColorManager* palette = CWtpColorManager::Instance();
    COLORREF* system[] = {&clrBtnFace,       &clrBtnShadow,        &clrBtnDkShadow,          &clrBtnHilite,
                          &clrBtnLight,      &clrBtnText,          &clrGrayText,             &clrHilite,
                          &clrHiliteText,    &clrMenu,             &clrMenuText,             &clrWindow,
                          &clrWindowFrame,   &clrWindowText,       &clrActiveCaption,        &clrInActiveCaption,
                          &clrActiveCaptionGradient, &clrInActiveCaptionGradient, &clrCaptionText,
                          &clrInActiveCaptionText};
    for (size_t i = 0; i < std::size(system); ++i)
        *system[i] = palette->GetColor(kSystemColorNumbers[i]);
    // Colour numbers from 30 onward, one for each slot of clrToolkit.
    for (unsigned i = 0; i < std::size(clrToolkit); ++i)
        clrToolkit[i] = palette->GetColor(kFirstToolkitColor + i);
}

void CWtAuxData::ReadMetrics() {
    cxSmIcon = ::GetSystemMetrics(SM_CXSMICON);
    cySmIcon = ::GetSystemMetrics(SM_CYSMICON);
    cxSize = 18;
    cySize = 18;
    cxHThumb = ::GetSystemMetrics(SM_CXHTHUMB);
    cyVThumb = ::GetSystemMetrics(SM_CYVTHUMB);
    cyMenuItem = ::GetSystemMetrics(SM_CYMENU);
}

BOOL CWtAuxData::LoadCursors() {
    CWtpResourceManager* resources = CWtpResourceManager::Instance();
    // Each assignment happens inside the test, so the chain stops at the first failure, and the
    // remaining cursors keep whatever they held.
    if (!(hcur9311 = resources->LoadCursor(9311)) || !(hcur9308 = resources->LoadCursor(9308)) ||
        !(hcur9309 = resources->LoadCursor(9309)))
        return FALSE;
    hcurHand = ::LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_HAND));
    // The system hand cursor comes first; resource cursor 9973 is used only when the system has
    // none.
    if (!hcurHand && !(hcurHand = resources->LoadCursor(9973)))
        return FALSE;
    if (!(hcur9970 = resources->LoadCursor(9970)) || !(hcur9971 = resources->LoadCursor(9971)))
        return FALSE;
    hcurMove = ::LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_SIZEALL));
    return hcurMove != nullptr;
}

BOOL CWtAuxData::MakeFont(const LOGFONTW& model, CFont& font, LONG weight, BYTE underline, LONG orientation,
                          LONG escapement) {
    // The old GDI object is deleted first, so a failure leaves the font empty rather than stale.
    font.DeleteObject();
    LOGFONTW made = model;
    if (weight != -1)
        made.lfWeight = weight;
    if (orientation != -1)
        made.lfOrientation = orientation;
    if (escapement != -1)
        made.lfEscapement = escapement;
    if (underline != 0xFF)
        made.lfUnderline = underline;
    return font.CreateFontIndirect(&made);
}

void CWtAuxData::FreeFonts() {
    for (CFont CWtAuxData::*member : kFonts)
        (this->*member).DeleteObject();
}

BOOL CWtAuxData::IsFontInstalled(LPCWSTR face) { return CWtpDrawHelpers::FontExists(face); }

BOOL CWtAuxData::BuildFonts(LPCWSTR face, LPCWSTR verticalFace) {
    FreeFonts();
    CWtpNonClientMetrics metrics;
    CWtpSystemFontPort port;
    const WtpControlFontFaces faces = WtpChooseControlFontFaces(port, reinterpret_cast<const char16_t*>(face),
                                                                reinterpret_cast<const char16_t*>(verticalFace),
                                                                bPreferTahoma != FALSE);
    // The menu font is the model for the five horizontal and vertical toolkit fonts. The status
    // and small-caption fonts take the chosen face only when the face choice asks for it.
    LOGFONTW model = metrics.lfMenuFont;
    if (faces.faceForMetricFonts) {
        SetFace(metrics.lfStatusFont, faces.face);
        SetFace(metrics.lfSmCaptionFont, faces.face);
    }
    SetFace(model, faces.face);
    // Because FreeFonts already ran and the tests short-circuit, a failure leaves this font and
    // every later one without a GDI object.
    if (!MakeFont(model, font) || !MakeFont(model, fontBold, kBold) || !MakeFont(model, fontULine, -1, 1))
        return FALSE;

    SetFace(model, faces.verticalFace);
    if (!MakeFont(model, fontVert, -1, 0xFF, kVerticalOrientation, kVerticalEscapement) ||
        !MakeFont(model, fontVertBold, kBold, 0xFF, kVerticalOrientation, kVerticalEscapement))
        return FALSE;

    CWtpLogFont iconTitle;
    // The icon-title font, not the menu font, is the model for both icon-title fonts and gives the
    // Marlett height.
    GetSysApi().SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(LOGFONTW), static_cast<LOGFONTW*>(&iconTitle),
                                      0);
    if (!MakeFont(iconTitle, fontIconTitle) || !MakeFont(iconTitle, fontIconTitleBold, kBold))
        return FALSE;
    if (!MakeFont(metrics.lfStatusFont, fontStatus) || !MakeFont(metrics.lfSmCaptionFont, fontSmCaption))
        return FALSE;

    CWtpLogFont marlett;
    // Marlett gets only the icon-title height and the default character set over a fresh log font.
    // It is made last, so its result becomes the function's result.
    marlett.lfHeight = iconTitle.lfHeight;
    marlett.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(marlett.lfFaceName, L"Marlett");
    return MakeFont(marlett, fontMarlett);
}
