// The drawing operations every paint routine of the toolkit shares: two-
// colour gradients on every system and colour depth, triangles, corner
// clipping, pixel blending, right-to-left layout support and font-face
// choice. One object per process owns the optional system gradient; the
// colour and face decisions come from the window-free core.
// Window thread only.
#pragma once

#include <windows.h>

#include "framework/CDC.h"
#include "framework/CString.h"
#include "framework/Geometry.h"
#include "toolkit/common/PaintManagerColor.h"

class CWnd;

class CWtpDrawHelpers {
public:
    // Loads "msimg32.dll" through the system function table (a table whose
    // LoadLibraryW fails gives a helper that draws every gradient banded).
    // A bits-per-pixel value other than 0 stands for the display's.
    explicit CWtpDrawHelpers(int displayBitsPerPixel = 0);
    virtual ~CWtpDrawHelpers();
    CWtpDrawHelpers(const CWtpDrawHelpers&) = delete;
    CWtpDrawHelpers& operator=(const CWtpDrawHelpers&) = delete;

    // Built on first use, destroyed by the exit clean-up.
    static CWtpDrawHelpers* Instance();

    // From the first colour at the left (top) edge to the second at the
    // right (bottom) edge; solid on a display of 8 bits or fewer or when both
    // colours are equal.
    void GradientFill(CDC* dc, LPCRECT rect, COLORREF first, COLORREF second, BOOL horizontal);
    // The same gradient, drawn only where it overlaps clip (everywhere when null).
    void GradientFillClipped(CDC* dc, LPCRECT rect, COLORREF first, COLORREF second, BOOL horizontal, LPCRECT clip);
    // A palette gradient, with its middle colour at the gradient's factor.
    void GradientFillColorGradient(CDC* dc, LPCRECT rect, const CWtpPaintManagerColorGradient& gradient,
                                   BOOL horizontal, LPCRECT clip);

    static COLORREF MixColors(COLORREF first, COLORREF second, float share);
    // Takes the rectangle's four corner pixels out of the clip region.
    static void ExcludeCorners(CDC* dc, CRect rect);
    static void Triangle(CDC* dc, CPoint a, CPoint b, CPoint c);
    static void SolidTriangle(CDC* dc, CPoint a, CPoint b, CPoint c, COLORREF colour);
    // Pairs (pixel, offset): each pixel becomes the mean of itself and the
    // pixel at its offset.
    static void BlendPixels(CDC* dc, const CPoint* points, int count);

    // GDI's layout functions are looked up at every call: a skin library
    // may take them over at any time.
    static BOOL IsContextRTL(HDC dc);
    static BOOL IsContextRTL(CDC* dc) { return dc && IsContextRTL(dc->GetSafeHdc()); }
    static void SetContextRTL(HDC dc, DWORD layout);
    static void SetContextRTL(CDC* dc, DWORD layout)
    {
        if (dc)
            SetContextRTL(dc->GetSafeHdc(), layout);
    }
    // VK_LEFT and VK_RIGHT change places on a right-to-left window.
    static void KeyToLayout(CWnd* window, UINT& key);
    static void ScreenToWindow(CWnd* window, LPPOINT point);
    static BOOL IsTopParentActive(HWND window);
    static BOOL RegisterWndClass(HINSTANCE module, LPCWSTR className, UINT style, HICON icon);

    static void StripMnemonics(CString& text);
    static void StripMnemonics(LPWSTR text);
    static BOOL FontExists(LPCWSTR face);
    static CString GetDefaultFontName(BOOL preferTahoma);

private:
    // The system gradient, or one solid line per column or row.
    void DrawGradient(CDC* dc, const RECT& rect, COLORREF first, COLORREF second, BOOL horizontal);
    static void BandedFill(CDC* dc, const RECT& rect, COLORREF first, COLORREF second, BOOL horizontal);
    bool IsLowResolution(CDC* dc) const;

    using GradientFillFunction = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
    HMODULE m_hMsimg32 = nullptr;
    GradientFillFunction m_pfnGradientFill = nullptr;
    int m_nDisplayBitsPerPixel;
};
