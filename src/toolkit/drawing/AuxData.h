// The record the toolkit's basic controls (buttons, list boxes, tips,
// hyperlinks) share: colours copied from the palette, a few system
// metrics, cursors, ten fonts derived from the system's menu, status,
// caption and icon-title fonts, and the Windows version. Built on first use
// from the system settings of that moment. Window thread only.
#pragma once

#include <windows.h>

#include "framework/CGdiObject.h"

class CWtAuxData {
public:
    // Reads everything in order: version flags, common-controls version,
    // colours, metrics, cursors (a missing one is not an error here), fonts.
    CWtAuxData();
    virtual ~CWtAuxData();
    CWtAuxData(const CWtAuxData&) = delete;
    CWtAuxData& operator=(const CWtAuxData&) = delete;

    static CWtAuxData* Instance();

    // Refreshes the palette and copies its colours.
    void CopyColors();
    void ReadMetrics();
    // FALSE at the first cursor that cannot be had; the later ones stay null.
    BOOL LoadCursors();
    // Rebuilds the ten fonts, with the given face and vertical face when
    // installed (null or empty: the system's). FALSE at the first font that
    // cannot be made; it and the later ones stay without GDI objects.
    BOOL BuildFonts(LPCWSTR face = nullptr, LPCWSTR verticalFace = nullptr);
    // The model with each of weight, orientation and escapement that is not
    // -1, and underline when it is not 0xFF.
    static BOOL MakeFont(const LOGFONTW& model, CFont& font, LONG weight = -1, BYTE underline = 0xFF,
                         LONG orientation = -1, LONG escapement = -1);
    void FreeFonts();
    static BOOL IsFontInstalled(LPCWSTR face);

    // Palette colour numbers 15, 16, 21, 20, 22, 18, 17, 13, 14, 4, 7, 5,
    // 6, 8, 2, 3, 27, 28, 9, 19 (the system colours of those indices), then
    // the toolkit's own colours 30 to 49.
    COLORREF clrBtnFace, clrBtnShadow, clrBtnDkShadow, clrBtnHilite, clrBtnLight, clrBtnText, clrGrayText,
        clrHilite, clrHiliteText, clrMenu, clrMenuText, clrWindow, clrWindowFrame, clrWindowText, clrActiveCaption,
        clrInActiveCaption, clrActiveCaptionGradient, clrInActiveCaptionGradient, clrCaptionText,
        clrInActiveCaptionText;
    COLORREF clrToolkit[20];

    // Resource cursors by id, and the system's hand and move cursors.
    HCURSOR hcur9308 = nullptr;
    HCURSOR hcur9309 = nullptr;
    HCURSOR hcur9311 = nullptr;
    HCURSOR hcurHand = nullptr;
    HCURSOR hcur9970 = nullptr;
    HCURSOR hcur9971 = nullptr;
    HCURSOR hcurMove = nullptr;

    int cxSmIcon = 0;
    int cySmIcon = 0;
    int cxSize = 18;
    int cySize = 18;
    int cxHThumb = 0;
    int cyVThumb = 0;
    int cyMenuItem = 0;

    CFont font;
    CFont fontBold;
    CFont fontULine;
    CFont fontVert;
    CFont fontVertBold;
    CFont fontIconTitle;
    CFont fontIconTitleBold;
    CFont fontMarlett;
    CFont fontStatus;
    CFont fontSmCaption;

    BOOL bWin95 = FALSE;
    BOOL bWin98 = FALSE;
    BOOL bWinNT4 = FALSE;
    BOOL bWin2K = FALSE;
    BOOL bWinXP = FALSE;

    BOOL bPreferTahoma = FALSE;
    // Major version in the high word; -1 until read.
    DWORD nComCtlVersion = static_cast<DWORD>(-1);
};
