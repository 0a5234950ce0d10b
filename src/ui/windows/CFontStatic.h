// A static text control that paints its text in a face, height, colour,
// style and alignment of the program's choosing.
//
// The font is made for each painting and deleted after it. When it cannot
// be made, the failure is logged once and the text is drawn in the default
// GUI font: a message box from inside WM_PAINT would paint again behind
// itself and flood the screen.
#pragma once

#include <windows.h>

#include <string>

#include "framework/Controls.h"

class CFontStatic : public CStatic {
    DECLARE_RUNTIME_CLASS(CFontStatic)
public:
    // Style flags of SetFont.
    enum : DWORD {
        kBold = 0x01,
        kItalic = 0x02,
        kUnderline = 0x04,
        kStrikeOut = 0x08,
        kAntiAliased = 0x10,
        kCentre = 0x20,
        kRight = 0x80,
    };
    // How fonts are made; tests put a failing one in.
    using FontMaker = HFONT(WINAPI*)(const LOGFONTW*);
    static FontMaker s_makeFont;

    CFontStatic() = default;
    ~CFontStatic() override = default;

    // The style bits only switch their style on; the alignment is set on
    // every call. The caller sets the text and repaints.
    void SetFont(const WCHAR* faceName, int height, COLORREF textColour, DWORD styleFlags);
    // Paints the whole control into dc (WM_PAINT and WM_PRINTCLIENT).
    void Paint(HDC dc);

    bool m_bBold = false;
    bool m_bItalic = false;
    bool m_bUnderline = false;
    bool m_bStrikeOut = false;
    bool m_bAntiAliased = false;
    bool m_bCentre = false;
    bool m_bLeft = true;
    bool m_bRight = false;
    std::u16string m_faceName = u"MS Sans Serif";
    COLORREF m_textColour = 0;
    int m_height = 8;

protected:
    void PreSubclassWindow() override;
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnPrintClient(WPARAM dc, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    bool m_fontFailureLogged = false;
};

// Shows text in the dialog's error label: "Arial" 16, bold, red, repainted
// (erasing) and made visible.
void ShowErrorLabel(const std::u16string& text, CFontStatic& label);
