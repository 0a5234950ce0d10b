/*
 * One helper per process, reached through Instance, holds msimg32's GradientFill when that library
 * loads. Gradient calls go through GradientFill, which falls back to a solid fill at a low colour
 * depth or when both colours are equal, and then through DrawGradient, which uses either the
 * system function or a line-by-line banded fill. Clipped and palette gradients are planned by the
 * window-free core into pieces that are drawn the same way. The other members are static utilities
 * for triangles, pixels, right-to-left layout, keys, window classes and font faces.
 */
#include "toolkit/drawing/DrawHelpers.h"

#include <algorithm>

#include "framework/AfxState.h"
#include "framework/CWnd.h"
#include "toolkit/common/ColorManager.h"
#include "toolkit/common/MouseManager.h"
#include "toolkit/common/OSVersionInfo.h"
#include "toolkit/common/SysApi.h"
#include "toolkit/drawing/DrawScopes.h"
#include "toolkit/drawing/GradientPlan.h"
#include "toolkit/drawing/Mnemonics.h"
#include "toolkit/drawing/SystemFontPort.h"

namespace {

CProcessLocal<CWtpDrawHelpers> g_drawHelpers;

constexpr DWORD kLayoutRtl = 0x00400000;  // WS_EX_LAYOUTRTL

TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) {
    TRIVERTEX vertex{};
    vertex.x = x;
    vertex.y = y;
    // COLOR16 channels are 16 bits wide: shifting the 8-bit value left by 8 puts it in the high
    // byte, so 0xFF becomes 0xFF00.
    vertex.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
    vertex.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
    vertex.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
    return vertex;
}

int CALLBACK StopAtFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM face) {
    // Returning 0 ends the enumeration at the first family whose name matches, ignoring case.
    return lstrcmpiW(font->lfFaceName, reinterpret_cast<LPCWSTR>(face)) == 0 ? 0 : 1;
}

}  // namespace

CWtpDrawHelpers::CWtpDrawHelpers(int displayBitsPerPixel) : m_nDisplayBitsPerPixel(displayBitsPerPixel) {
    // The module is freed in the destructor only when it loaded.
    m_hMsimg32 = GetSysApi().LoadLibraryW(L"msimg32.dll");
    if (m_hMsimg32)
        m_pfnGradientFill = WtpGetProc<GradientFillFunction>(m_hMsimg32, "GradientFill");
}

CWtpDrawHelpers::~CWtpDrawHelpers() {
    if (m_hMsimg32)
        ::FreeLibrary(m_hMsimg32);
}

CWtpDrawHelpers* CWtpDrawHelpers::Instance() { return g_drawHelpers.GetData(); }

void CWtpDrawHelpers::GradientFill(CDC* dc, LPCRECT rect, COLORREF first, COLORREF second, BOOL horizontal) {
    if (!dc || !rect || ::IsRectEmpty(rect))
        return;
    if (IsLowResolution(dc) || first == second) {
        dc->FillSolidRect(rect, first);
        return;
    }
    DrawGradient(dc, *rect, first, second, horizontal);
}

bool CWtpDrawHelpers::IsLowResolution(CDC* dc) const {
    // A depth given to the constructor is used instead of the context's; 8 bits or fewer counts as
    // low.
    if (m_nDisplayBitsPerPixel != 0)
        return m_nDisplayBitsPerPixel <= 8;
    return WTPIsLowResolution(dc->GetSafeHdc()) != FALSE;
}

void CWtpDrawHelpers::DrawGradient(CDC* dc, const RECT& rect, COLORREF first, COLORREF second, BOOL horizontal) {
    // Without the system function, or on a right-to-left context on the 9x platform, the banded
    // fill draws instead.
    if (!m_pfnGradientFill || (IsContextRTL(dc) && CWtpOSVersionInfo::Instance()->IsWin9x())) {
        BandedFill(dc, rect, first, second, horizontal);
        return;
    }
    TRIVERTEX vertices[] = {Vertex(rect.left, rect.top, first), Vertex(rect.right, rect.bottom, second)};
    // Vertex 0 at the top-left and vertex 1 at the bottom-right span the whole rectangle.
    GRADIENT_RECT corners{0, 1};
    m_pfnGradientFill(dc->GetSafeHdc(), vertices, 2, &corners, 1,
                      horizontal ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V);
}

void CWtpDrawHelpers::BandedFill(CDC* dc, const RECT& rect, COLORREF first, COLORREF second, BOOL horizontal) {
    CRect part;
    RECT clipBox{};
    // With no clip box the whole rectangle is drawn; otherwise only its overlap with the clip box
    // is drawn, and nothing when the two do not meet.
    if (dc->GetClipBox(&clipBox) == NULLREGION || ::IsRectEmpty(&clipBox))
        part = rect;
    else if (!part.IntersectRect(clipBox, rect))
        return;
    const int start = horizontal ? part.left : part.top;
    const int end = horizontal ? part.right : part.bottom;
    for (int position = start; position < end; ++position) {
        const CRect line = horizontal ? CRect(position, part.top, position + 1, part.bottom)
                                      : CRect(part.left, position, part.right, position + 1);
        // Each colour is asked for the position within the full rectangle, not within the clipped
        // part.
        dc->FillSolidRect(&line, WtpBandColor(rect, first, second, horizontal != FALSE, position));
    }
}

void CWtpDrawHelpers::GradientFillClipped(CDC* dc, LPCRECT rect, COLORREF first, COLORREF second, BOOL horizontal,
                                          LPCRECT clip) {
    if (!rect)
        return;
    WtpGradientPiece piece;
    // Nothing is drawn when the clip planner returns false.
    if (WtpClipGradient(*rect, first, second, horizontal != FALSE, clip, piece))
        GradientFill(dc, &piece.rect, piece.first, piece.second, horizontal);
}

void CWtpDrawHelpers::GradientFillColorGradient(CDC* dc, LPCRECT rect, const CWtpPaintManagerColorGradient& gradient,
                                                BOOL horizontal, LPCRECT clip) {
    if (!rect)
        return;
    WtpGradientPiece pieces[2];
    // The pieces array holds two entries; the returned count says how many of them were filled.
    const int count = WtpPlanColorGradient(*rect, gradient.clrLight.GetColor(), gradient.clrDark.GetColor(),
                                           gradient.fGradientFactor, horizontal != FALSE, clip, pieces);
    for (int i = 0; i < count; ++i)
        GradientFill(dc, &pieces[i].rect, pieces[i].first, pieces[i].second, horizontal);
}

COLORREF CWtpDrawHelpers::MixColors(COLORREF first, COLORREF second, float share) {
    return WtpMixColors(first, second, share);
}

void CWtpDrawHelpers::ExcludeCorners(CDC* dc, CRect rect) {
    // The corners use right - 1 and bottom - 1 because the rectangle's right and bottom edges are
    // exclusive.
    const POINT corners[] = {
        {rect.left, rect.top}, {rect.right - 1, rect.top}, {rect.left, rect.bottom - 1}, {rect.right - 1, rect.bottom - 1}};
    for (const POINT& corner : corners)
        ::ExcludeClipRect(dc->GetSafeHdc(), corner.x, corner.y, corner.x + 1, corner.y + 1);
}

void CWtpDrawHelpers::Triangle(CDC* dc, CPoint a, CPoint b, CPoint c) {
    const POINT points[] = {a, b, c};
    ::Polygon(dc->GetSafeHdc(), points, 3);
}

void CWtpDrawHelpers::SolidTriangle(CDC* dc, CPoint a, CPoint b, CPoint c, COLORREF colour) {
    // The pen and brush scopes give the colour to both outline and fill, and they stay in scope
    // through Triangle.
    CWtpPenDC pen(dc->GetSafeHdc(), colour);
    CWtpBrushDC brush(dc->GetSafeHdc(), colour);
    Triangle(dc, a, b, c);
}

void CWtpDrawHelpers::BlendPixels(CDC* dc, const CPoint* points, int count) {
    const HDC hdc = dc->GetSafeHdc();
    for (int i = 0; i < count; i += 2) {
        const CPoint pixel = points[i];
        // An odd count leaves the last pixel without offset: it blends with itself.
        const CPoint offset = i + 1 < count ? points[i + 1] : CPoint(0, 0);
        // Example: red channels of 100 and 201 give (100 + 201) / 2 = 150, with the half
        // truncated.
        const COLORREF a = ::GetPixel(hdc, pixel.x, pixel.y);
        const COLORREF b = ::GetPixel(hdc, pixel.x + offset.x, pixel.y + offset.y);
        ::SetPixel(hdc, pixel.x, pixel.y,
                   RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
                       (GetBValue(a) + GetBValue(b)) / 2));
    }
}

BOOL CWtpDrawHelpers::IsContextRTL(HDC dc) {
    using GetLayoutFunction = DWORD(WINAPI*)(HDC);
    // A null context answers FALSE without a call; any non-zero layout returned by the found
    // function counts as right-to-left.
    const auto getLayout = WtpGetProc<GetLayoutFunction>(GetSysApi().GetModuleHandleA("GDI32.DLL"), "GetLayout");
    return dc && getLayout && getLayout(dc) != 0;
}

void CWtpDrawHelpers::SetContextRTL(HDC dc, DWORD layout) {
    using SetLayoutFunction = DWORD(WINAPI*)(HDC, DWORD);
    const auto setLayout = WtpGetProc<SetLayoutFunction>(GetSysApi().GetModuleHandleA("GDI32.DLL"), "SetLayout");
    if (dc && setLayout)
        setLayout(dc, layout);
}

void CWtpDrawHelpers::KeyToLayout(CWnd* window, UINT& key) {
    if (!window || !window->m_hWnd || !(::GetWindowLongW(window->m_hWnd, GWL_EXSTYLE) & kLayoutRtl))
        return;
    // Only the horizontal arrow keys change; every other key, and any key on a left-to-right
    // window, stays as it is.
    if (key == VK_LEFT)
        key = VK_RIGHT;
    else if (key == VK_RIGHT)
        key = VK_LEFT;
}

void CWtpDrawHelpers::ScreenToWindow(CWnd* window, LPPOINT point) {
    RECT rect{};
    ::GetWindowRect(window->m_hWnd, &rect);
    // On a right-to-left window, x is measured from the right edge: a screen x of 950 in a window
    // spanning 700 to 1000 gives 50.
    point->y -= rect.top;
    if (::GetWindowLongW(window->m_hWnd, GWL_EXSTYLE) & kLayoutRtl)
        point->x = rect.right - point->x;
    else
        point->x -= rect.left;
}

BOOL CWtpDrawHelpers::IsTopParentActive(HWND window) { return CWtpMouseManager::IsTopParentActive(window); }

BOOL CWtpDrawHelpers::RegisterWndClass(HINSTANCE module, LPCWSTR className, UINT style, HICON icon) {
    WNDCLASSW windowClass{};
    windowClass.style = style;
    // The class uses the default window procedure and the arrow cursor, with no background brush;
    // without a module, the application's instance is used.
    windowClass.lpfnWndProc = GetSysApi().DefWindowProcW;
    windowClass.hInstance = module ? module : AfxGetInstanceHandle();
    windowClass.hIcon = icon;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_ARROW));
    windowClass.lpszClassName = className;
    return AfxRegisterClass(&windowClass);
}

void CWtpDrawHelpers::StripMnemonics(CString& text) { WtpStripMnemonics(text); }

void CWtpDrawHelpers::StripMnemonics(LPWSTR text) { WtpStripMnemonics(reinterpret_cast<char16_t*>(text)); }

BOOL CWtpDrawHelpers::FontExists(LPCWSTR face) {
    const HDC screen = ::GetDC(nullptr);
    if (!screen)
        return FALSE;
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    // The callback answers 0 at the face, which ends the enumeration with 0.
    const int result = ::EnumFontFamiliesExW(screen, &all, StopAtFace, reinterpret_cast<LPARAM>(face), 0);
    ::ReleaseDC(nullptr, screen);
    return result == 0;
}

CString CWtpDrawHelpers::GetDefaultFontName(BOOL preferTahoma) {
    CWtpSystemFontPort port;
    // The window-free core chooses the face through the system font port, and the result is
    // converted to a CString.
    return CString(WtpDefaultFontName(port, preferTahoma != FALSE).c_str());
}
