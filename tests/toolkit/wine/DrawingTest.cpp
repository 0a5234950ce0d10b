// The drawing helpers and device-context scopes on DIBs under Wine's null
// driver (32 bits per pixel, msimg32 present).
#include <windows.h>

#include "PixelCompare.h"
#include "SysApiSwap.h"
#include "VersionRecordSwap.h"
#include "framework/CDC.h"
#include "framework/CWnd.h"
#include "toolkit/drawing/BitmapIconMaker.h"
#include "toolkit/drawing/DrawHelpers.h"
#include "toolkit/drawing/DrawScopes.h"
#include "toolkit/drawing/DrawValues.h"
#include "toolkit/drawing/GradientPlan.h"
#include "toolkit/drawing/MemDC.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

// Colours as COLORREF values; the checks pass them through DibColour before comparing them with
// canvas pixels.
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kGreen = RGB(0, 255, 0);

// A CDC over a canvas's DC, as paint code gets one.
class CanvasDC : public CDC {
public:
    // Attaches the canvas's DC and detaches it again on destruction, so the canvas keeps ownership
    // of its DC.
    explicit CanvasDC(const DibCanvas& canvas) { Attach(canvas.Dc()); }
    ~CanvasDC() override { Detach(); }
};

// Stands in for LoadLibraryW and returns null for msimg32.dll in any letter case, loading every
// other name normally; the tests install it before they build a CWtpDrawHelpers so that those
// helpers draw the banded fill.
HMODULE WINAPI RefuseMsimg32(LPCWSTR name) {
    return lstrcmpiW(name, L"msimg32.dll") == 0 ? nullptr : ::LoadLibraryW(name);
}

// A width of 101 puts the ends at columns 0 and 100 and the exact middle at 50, where red falls
// from 255 to about 127.5 and blue rises to about 127.5; this gives the expected (128, 0, 127)
// within 2.
WINE_TEST(GradientEndsAndMiddle) {
    DibCanvas canvas(101, 4);
    CanvasDC dc(canvas);
    const RECT rect{0, 0, 101, 4};
    CWtpDrawHelpers::Instance()->GradientFill(&dc, &rect, kRed, kBlue, TRUE);
    CHECK_EQ(DibColour(kRed), canvas.Pixel(0, 2));
    CHECK(PixelsNear(DibColour(kBlue), canvas.Pixel(100, 2), 3));
    CHECK(PixelsNear(DibColour(RGB(128, 0, 127)), canvas.Pixel(50, 2), 2));

    DibCanvas tall(4, 101);
    CanvasDC tallDC(tall);
    const RECT column{0, 0, 4, 101};
    // FALSE makes the same gradient vertical, so the checks move from columns to rows.
    CWtpDrawHelpers::Instance()->GradientFill(&tallDC, &column, kRed, kBlue, FALSE);
    CHECK_EQ(DibColour(kRed), tall.Pixel(1, 0));
    CHECK(PixelsNear(DibColour(kBlue), tall.Pixel(1, 100), 3));
    CHECK(PixelsNear(DibColour(RGB(128, 0, 127)), tall.Pixel(1, 50), 2));
}

// The fill covers [left, right), so column 18 stays white while columns 2 to 17 turn green.
WINE_TEST(EqualColoursFillSolid) {
    DibCanvas canvas(20, 4);
    canvas.Fill(kWhite);
    CanvasDC dc(canvas);
    const RECT rect{2, 0, 18, 4};
    CWtpDrawHelpers::Instance()->GradientFill(&dc, &rect, kGreen, kGreen, TRUE);
    for (int x = 2; x < 18; ++x)
        CHECK_EQ(DibColour(kGreen), canvas.Pixel(x, 1));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(1, 1));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(18, 1));
    // Null and empty rectangles draw nothing.
    const RECT empty{5, 0, 5, 4};
    CWtpDrawHelpers::Instance()->GradientFill(&dc, &empty, kRed, kBlue, TRUE);
    CWtpDrawHelpers::Instance()->GradientFill(&dc, nullptr, kRed, kBlue, TRUE);
    // Pixel 5 still holds the green from the first fill, so neither the empty call nor the null
    // call painted anything.
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(5, 1));
}

WINE_TEST(EightBitDisplayFillsSolidInTheFirstColour) {
    // Helpers constructed with 8, as for an 8-bit display, fill all 16 columns with the first
    // colour only.
    CWtpDrawHelpers eightBits(8);
    DibCanvas canvas(16, 2);
    CanvasDC dc(canvas);
    const RECT rect{0, 0, 16, 2};
    eightBits.GradientFill(&dc, &rect, kRed, kBlue, TRUE);
    for (int x = 0; x < 16; ++x)
        CHECK_EQ(DibColour(kRed), canvas.Pixel(x, 1));
}

WINE_TEST(BandedFillMatchesTheSystemGradient) {
    // ScopedSysApi puts the real functions back when the test ends; the swap must happen before
    // banded is constructed.
    ScopedSysApi restore;
    GetSysApi().LoadLibraryW = RefuseMsimg32;
    CWtpDrawHelpers banded;
    for (BOOL horizontal : {TRUE, FALSE}) {
        DibCanvas system(60, 60);
        DibCanvas own(60, 60);
        CanvasDC systemDC(system);
        CanvasDC ownDC(own);
        // The rectangle is inset from the canvas edges, so the comparison also covers the
        // untouched border.
        const RECT rect{3, 5, 57, 52};
        CWtpDrawHelpers::Instance()->GradientFill(&systemDC, &rect, RGB(250, 10, 30), RGB(5, 200, 90), horizontal);
        banded.GradientFill(&ownDC, &rect, RGB(250, 10, 30), RGB(5, 200, 90), horizontal);
        // Requires that no pixel of the banded fill differs from the system gradient beyond the
        // tolerance of 1.
        CHECK_EQ(0, CountFarPixels(system, own, 60, 60, 1));
    }
}

WINE_TEST(BandedFillStaysInTheClipBox) {
    ScopedSysApi restore;
    GetSysApi().LoadLibraryW = RefuseMsimg32;
    CWtpDrawHelpers banded;
    DibCanvas canvas(20, 4);
    canvas.Fill(kWhite);
    CanvasDC dc(canvas);
    CRgn clip;
    clip.CreateRectRgn(5, 0, 10, 4);
    dc.SelectClipRgn(&clip);
    const RECT rect{0, 0, 20, 4};
    banded.GradientFill(&dc, &rect, kRed, kBlue, TRUE);
    dc.SelectClipRgn(nullptr);
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(4, 1));
    // Column 5 must have the colour that column 5 has within the full 0 to 20 rectangle, so the
    // bands are not recomputed over the clip box.
    CHECK_EQ(DibColour(WtpBandColor(rect, kRed, kBlue, true, 5)), canvas.Pixel(5, 1));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(10, 1));
}

// Windows 9x cannot draw the system gradient on a right-to-left device:
// there the banded fill draws it (GDI mirrors its one-pixel columns one
// column off from the system gradient's mirrored corners).
WINE_TEST(RightToLeftOnWindows98IsBanded) {
    ScopedSysApi restore;
    GetSysApi().LoadLibraryW = RefuseMsimg32;
    CWtpDrawHelpers banded;
    // The real API is restored right after banded is built, so only banded lacks msimg32; the
    // saved functions are still restored when the test ends.
    GetSysApi() = restore.Saved();

    DibCanvas system(40, 4);
    DibCanvas own(40, 4);
    DibCanvas expected(40, 4);
    for (const DibCanvas* canvas : {&system, &own, &expected})
        ::SetLayout(canvas->Dc(), LAYOUT_RTL);
    CanvasDC systemDC(system);
    CanvasDC ownDC(own);
    CanvasDC expectedDC(expected);
    CHECK(CWtpDrawHelpers::IsContextRTL(&ownDC));
    const RECT rect{0, 0, 40, 4};
    CWtpDrawHelpers::Instance()->GradientFill(&systemDC, &rect, kRed, kBlue, TRUE);
    banded.GradientFill(&expectedDC, &rect, kRed, kBlue, TRUE);
    {
        // The Windows 98 record applies only inside this block, so only the fill on ownDC takes
        // the Windows 98 path.
        ScopedVersionRecord windows98(kWindows98);
        CWtpDrawHelpers::Instance()->GradientFill(&ownDC, &rect, kRed, kBlue, TRUE);
    }
    // The Windows 98 result must equal the banded fill pixel for pixel and must differ from the
    // system gradient in at least one pixel, which is the one-column offset described above.
    CHECK_EQ(0, CountFarPixels(expected, own, 40, 4, 0));
    CHECK(CountFarPixels(system, own, 40, 4, 1) > 0);
    // Passing 0 clears the right-to-left layout, which the next check confirms.
    CWtpDrawHelpers::SetContextRTL(&ownDC, 0);
    CHECK(!CWtpDrawHelpers::IsContextRTL(&ownDC));
}

WINE_TEST(ColourGradientSplitsAtItsFactor) {
    DibCanvas canvas(5, 2);
    CanvasDC dc(canvas);
    CWtpPaintManagerColorGradient gradient;
    gradient.SetStandardValue(RGB(200, 0, 0), RGB(0, 0, 200), 0.75f);
    const RECT rect{0, 0, 5, 2};
    CWtpDrawHelpers::Instance()->GradientFillColorGradient(&dc, &rect, gradient, TRUE, nullptr);
    CHECK_EQ(DibColour(RGB(200, 0, 0)), canvas.Pixel(0, 0));
    // The second piece starts at 0.75 x first + 0.25 x second.
    CHECK_EQ(DibColour(RGB(150, 0, 50)), canvas.Pixel(3, 0));
}

// The buffer bitmap measures 20 x 20 even though the rectangle is 10..20, so it reaches from the
// origin to the rectangle's far corner; only the rectangle is copied back on destruction, and
// Discard suppresses even that.
WINE_TEST(BufferCopiesOnlyItsRectangle) {
    for (bool discard : {false, true}) {
        DibCanvas canvas(30, 30);
        canvas.Fill(kWhite);
        {
            CWtpBufferDC buffer(canvas.Dc(), CRect(10, 10, 20, 20));
            BITMAP size{};
            CHECK(buffer.GetBitmap().GetBitmap(&size));
            CHECK_EQ(20, static_cast<int>(size.bmWidth));
            CHECK_EQ(20, static_cast<int>(size.bmHeight));
            const RECT whole{0, 0, 20, 20};
            buffer.FillSolidRect(&whole, kRed);
            if (discard)
                buffer.Discard();
        }
        const COLORREF inside = discard ? kWhite : kRed;
        CHECK_EQ(DibColour(inside), canvas.Pixel(10, 10));
        CHECK_EQ(DibColour(inside), canvas.Pixel(19, 19));
        // (9, 15), (15, 9) and (20, 20) lie just outside the rectangle and keep the white,
        // although the buffer was filled red there.
        CHECK_EQ(DibColour(kWhite), canvas.Pixel(9, 15));
        CHECK_EQ(DibColour(kWhite), canvas.Pixel(15, 9));
        CHECK_EQ(DibColour(kWhite), canvas.Pixel(20, 20));
    }
}

// The buffer is drawn in the target's coordinates, so a fill at x 15..20 lands at canvas x 15..20,
// and column 20 outside the rectangle stays white.
WINE_TEST(BufferExDrawsInTargetCoordinates) {
    DibCanvas canvas(30, 30);
    canvas.Fill(kWhite);
    {
        CWtpBufferDCEx buffer(canvas.Dc(), CRect(10, 10, 20, 20));
        const RECT part{15, 10, 20, 20};
        buffer.FillSolidRect(&part, kBlue);
        const RECT rest{10, 10, 15, 20};
        buffer.FillSolidRect(&rest, kGreen);
    }
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(10, 10));
    CHECK_EQ(DibColour(kBlue), canvas.Pixel(19, 19));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(20, 19));
}

// On a DC that was already deleted, the buffer ends with a null DC and a null bitmap, and CWtMemDC
// reports that it is not valid.
WINE_TEST(BuffersOnAFailedDcCopyNothing) {
    // A deleted DC: no memory DC can be made compatible with it.
    HDC gone = ::CreateCompatibleDC(nullptr);
    ::DeleteDC(gone);
    {
        CWtpBufferDC buffer(gone, CRect(0, 0, 10, 10));
        CHECK(buffer.GetSafeHdc() == nullptr);
        CHECK(buffer.GetBitmap().GetSafeHandle() == nullptr);
    }
    CDC target;
    target.Attach(gone);
    {
        CWtMemDC memory(&target, CRect(0, 0, 10, 10));
        CHECK(!memory.IsValid());
    }
    // Detached before the wrapper dies, so the CDC does not act on the deleted handle again.
    target.Detach();
}

// The scopes select a new pen (red, width 1) and a new brush, then select the old ones back on
// exit and delete their own; GetObjectType returns 0 for a deleted handle.
WINE_TEST(PenBrushAndFontScopesPutTheDcBack) {
    DibCanvas canvas(4, 4);
    const HDC dc = canvas.Dc();
    const HGDIOBJ pen = ::GetCurrentObject(dc, OBJ_PEN);
    const HGDIOBJ brush = ::GetCurrentObject(dc, OBJ_BRUSH);
    const HGDIOBJ font = ::GetCurrentObject(dc, OBJ_FONT);
    HGDIOBJ scopePen = nullptr;
    HGDIOBJ scopeBrush = nullptr;
    {
        CWtpPenDC penScope(dc, kRed);
        CWtpBrushDC brushScope(dc, kBlue);
        scopePen = ::GetCurrentObject(dc, OBJ_PEN);
        scopeBrush = ::GetCurrentObject(dc, OBJ_BRUSH);
        CHECK(scopePen != pen);
        CHECK(scopeBrush != brush);
        LOGPEN penInfo{};
        ::GetObjectW(scopePen, sizeof penInfo, &penInfo);
        CHECK_EQ(static_cast<unsigned>(kRed), static_cast<unsigned>(penInfo.lopnColor));
        CHECK_EQ(1, static_cast<int>(penInfo.lopnWidth.x));
    }
    CHECK(::GetCurrentObject(dc, OBJ_PEN) == pen);
    CHECK(::GetCurrentObject(dc, OBJ_BRUSH) == brush);
    CHECK_EQ(0u, static_cast<unsigned>(::GetObjectType(scopePen)));
    CHECK_EQ(0u, static_cast<unsigned>(::GetObjectType(scopeBrush)));

    CFont first, second;
    first.CreatePointFont(90, L"Tahoma");
    second.CreatePointFont(120, L"Tahoma");
    CanvasDC cdc(canvas);
    {
        CWtpFontDC fontScope(&cdc, &first);
        CHECK(::GetCurrentObject(dc, OBJ_FONT) == first.GetSafeHandle());
        // SetFont changes the font inside the scope, yet on exit the DC's original font comes
        // back, not the first font.
        fontScope.SetFont(&second);
        CHECK(::GetCurrentObject(dc, OBJ_FONT) == second.GetSafeHandle());
    }
    CHECK(::GetCurrentObject(dc, OBJ_FONT) == font);
}

// CWtpBitmapDC selects a bitmap into the existing DC and back out; CWtpCompatibleDC makes its own
// DC and deletes it on exit.
WINE_TEST(BitmapScopesSelectBackTheOldBitmap) {
    DibCanvas canvas(4, 4);
    CanvasDC dc(canvas);
    const HGDIOBJ canvasBitmap = ::GetCurrentObject(canvas.Dc(), OBJ_BITMAP);
    CBitmap other;
    CHECK(other.CreateBitmap(2, 2, 1, 32, nullptr));
    {
        CWtpBitmapDC scope(&dc, &other);
        CHECK(::GetCurrentObject(canvas.Dc(), OBJ_BITMAP) == other.GetSafeHandle());
    }
    CHECK(::GetCurrentObject(canvas.Dc(), OBJ_BITMAP) == canvasBitmap);

    HDC made = nullptr;
    {
        CWtpCompatibleDC compatible(&dc, &other);
        made = compatible.GetSafeHdc();
        CHECK(made != nullptr);
        CHECK(::GetCurrentObject(made, OBJ_BITMAP) == other.GetSafeHandle());
    }
    // The bitmap is free again and the DC is gone.
    CHECK(::GetObjectType(made) == 0);
    // DeleteObject fails on a bitmap that is still selected into a DC, so its success shows the
    // compatible DC released it.
    CHECK(other.DeleteObject());
}

WINE_TEST(ExcludedCornersStayUnpainted) {
    DibCanvas canvas(10, 10);
    canvas.Fill(kWhite);
    CanvasDC dc(canvas);
    const CRect rect(2, 2, 8, 8);
    // The clip region stays set after the call, which is why the clip is reset before the checks;
    // only the single corner pixel at each of (2,2), (7,2), (2,7) and (7,7) is left out.
    CWtpDrawHelpers::ExcludeCorners(&dc, rect);
    dc.FillSolidRect(&rect, kRed);
    dc.SelectClipRgn(nullptr);
    for (const POINT corner : {POINT{2, 2}, POINT{7, 2}, POINT{2, 7}, POINT{7, 7}})
        CHECK_EQ(DibColour(kWhite), canvas.Pixel(corner.x, corner.y));
    for (const POINT inside : {POINT{3, 2}, POINT{2, 3}, POINT{6, 7}, POINT{5, 5}})
        CHECK_EQ(DibColour(kRed), canvas.Pixel(inside.x, inside.y));
}

WINE_TEST(BlendPixelsAveragesWithTheOffsetPixel) {
    DibCanvas canvas(4, 4);
    canvas.Fill(kWhite);
    ::SetPixel(canvas.Dc(), 1, 1, RGB(100, 0, 7));
    ::SetPixel(canvas.Dc(), 2, 1, RGB(201, 50, 0));
    ::SetPixel(canvas.Dc(), 1, 3, RGB(0, 0, 0));
    CanvasDC dc(canvas);
    // Each pair is a pixel followed by the offset of its partner: (1,1) averages with (2,1) to
    // give (100+201)/2 = 150, (0+50)/2 = 25 and (7+0)/2 = 3, rounded down; (1,3) averages with the
    // white (1,0) to give 127.
    const CPoint points[] = {CPoint(1, 1), CPoint(1, 0), CPoint(1, 3), CPoint(0, -3)};
    CWtpDrawHelpers::BlendPixels(&dc, points, 4);
    CHECK_EQ(DibColour(RGB(150, 25, 3)), canvas.Pixel(1, 1));
    CHECK_EQ(DibColour(RGB(127, 127, 127)), canvas.Pixel(1, 3));
    // A count of 0 changes nothing.
    CWtpDrawHelpers::BlendPixels(&dc, points, 0);
    CHECK_EQ(DibColour(RGB(150, 25, 3)), canvas.Pixel(1, 1));
}

WINE_TEST(SolidTriangleFillsInItsColour) {
    DibCanvas canvas(12, 12);
    canvas.Fill(kWhite);
    CanvasDC dc(canvas);
    const HGDIOBJ pen = ::GetCurrentObject(canvas.Dc(), OBJ_PEN);
    // The fill includes the vertex (0,0) and stops at the hypotenuse, so (9,9) stays white, and
    // the DC's pen is put back afterwards.
    CWtpDrawHelpers::SolidTriangle(&dc, CPoint(0, 0), CPoint(10, 0), CPoint(0, 10), kGreen);
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(2, 2));
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(0, 0));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(9, 9));
    CHECK(::GetCurrentObject(canvas.Dc(), OBJ_PEN) == pen);
}

// Left and right swap only on a window with WS_EX_LAYOUTRTL; up and home never change, and a null
// CWnd or one without a handle leaves the key as it is.
WINE_TEST(KeyToLayoutSwapsArrowsOnRightToLeftWindows) {
    struct Case {
        DWORD exStyle;
        UINT key;
        UINT expected;
    };
    const Case cases[] = {
        {WS_EX_LAYOUTRTL, VK_LEFT, VK_RIGHT}, {WS_EX_LAYOUTRTL, VK_RIGHT, VK_LEFT}, {WS_EX_LAYOUTRTL, VK_UP, VK_UP},
        {WS_EX_LAYOUTRTL, VK_HOME, VK_HOME},  {0, VK_LEFT, VK_LEFT},                {0, VK_RIGHT, VK_RIGHT},
    };
    for (const Case& c : cases) {
        CWnd window;
        window.Attach(::CreateWindowExW(c.exStyle, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr));
        UINT key = c.key;
        CWtpDrawHelpers::KeyToLayout(&window, key);
        CHECK_EQ(c.expected, key);
        ::DestroyWindow(window.Detach());
    }
    UINT key = VK_LEFT;
    CWtpDrawHelpers::KeyToLayout(nullptr, key);
    CWnd noHandle;
    CWtpDrawHelpers::KeyToLayout(&noHandle, key);
    CHECK_EQ(static_cast<UINT>(VK_LEFT), key);
}

// A null handle or a handle that does not exist gives an empty rectangle; a borderless popup at
// (30, 40) of size 50 x 20 gives the window rectangle (30,40,80,60) and the client rectangle
// (0,0,50,20).
WINE_TEST(WindowRectanglesOfNoWindowAreEmpty) {
    CHECK(CWtpWindowRect(static_cast<HWND>(nullptr)).IsRectEmpty());
    CHECK(CWtpClientRect(reinterpret_cast<HWND>(0x1234)).IsRectEmpty());
    CHECK(CWtpEmptyRect().IsRectEmpty());
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 30, 40, 50, 20, nullptr, nullptr, nullptr,
                                          nullptr);
    CHECK(CWtpWindowRect(window) == CRect(30, 40, 80, 60));
    CHECK(CWtpClientRect(window) == CRect(0, 0, 50, 20));
    ::DestroyWindow(window);
}

WINE_TEST(ScreenPointsInWindowCoordinates) {
    struct Case {
        DWORD exStyle;
        POINT expected;
    };
    // The window covers (30, 40) to (80, 60); the point is (35, 45).
    const Case cases[] = {{0, {5, 5}}, {WS_EX_LAYOUTRTL, {45, 5}}};
    for (const Case& c : cases) {
        CWnd window;
        window.Attach(::CreateWindowExW(c.exStyle, L"STATIC", L"", WS_POPUP, 30, 40, 50, 20, nullptr, nullptr, nullptr,
                                        nullptr));
        POINT point{35, 45};
        CWtpDrawHelpers::ScreenToWindow(&window, &point);
        CHECK_EQ(static_cast<int>(c.expected.x), static_cast<int>(point.x));
        CHECK_EQ(static_cast<int>(c.expected.y), static_cast<int>(point.y));
        ::DestroyWindow(window.Detach());
    }
}

// The child counts as active only while its top-level parent is the foreground window; destroying
// top also destroys the child.
WINE_TEST(TopParentActiveFollowsTheForegroundWindow) {
    const HWND top = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                       nullptr, nullptr);
    const HWND child = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr,
                                         nullptr, nullptr);
    const HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 60, 0, 50, 50, nullptr, nullptr,
                                         nullptr, nullptr);
    ::SetForegroundWindow(top);
    CHECK(CWtpDrawHelpers::IsTopParentActive(child));
    ::SetForegroundWindow(other);
    CHECK(!CWtpDrawHelpers::IsTopParentActive(child));
    for (HWND window : {other, top})
        ::DestroyWindow(window);
}

WINE_TEST(RegisteredClassesDrawNothingThemselves) {
    // The class is registered under the executable's module handle with no background brush and
    // the arrow cursor.
    CHECK(CWtpDrawHelpers::RegisterWndClass(nullptr, L"TpnDrawingTestClass", CS_DBLCLKS, nullptr));
    WNDCLASSW registered{};
    CHECK(::GetClassInfoW(::GetModuleHandleW(nullptr), L"TpnDrawingTestClass", &registered));
    CHECK_EQ(static_cast<unsigned>(CS_DBLCLKS), static_cast<unsigned>(registered.style));
    CHECK(registered.hbrBackground == nullptr);
    CHECK(registered.hCursor == ::LoadCursorW(nullptr, reinterpret_cast<const WCHAR*>(IDC_ARROW)));
    // A window of the class works with the default procedure.
    const HWND window = ::CreateWindowExW(0, L"TpnDrawingTestClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr);
    CHECK(window != nullptr);
    ::DestroyWindow(window);
}

// The popup has no border, so its client origin is (30, 40) and the point is the cursor position
// minus that origin.
WINE_TEST(CursorPointInClientCoordinates) {
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 30, 40, 50, 20, nullptr, nullptr, nullptr,
                                          nullptr);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    const CWtpCursorClientPoint point(window);
    CHECK_EQ(static_cast<int>(cursor.x - 30), static_cast<int>(point.x));
    CHECK_EQ(static_cast<int>(cursor.y - 40), static_cast<int>(point.y));
    ::DestroyWindow(window);
}

WINE_TEST(EnumeratorHolderDeletesWhatItHolds) {
    // Static, because a local struct's destructor cannot capture a local variable.
    static bool deleted = false;
    struct Enumerator : CWtpPropExchangeEnumerator {
        Enumerator() : CWtpPropExchangeEnumerator(nullptr, u"") {}
        ~Enumerator() override { deleted = true; }
    };
    { CWtpPropExchangeEnumeratorPtr held(new Enumerator); }
    CHECK(deleted);
    { CWtpPropExchangeEnumeratorPtr none(nullptr); }
}

WINE_TEST(MemDcOnAnEmptyRectangleCoversTheClipBox) {
    DibCanvas canvas(20, 20);
    canvas.Fill(kWhite);
    CanvasDC dc(canvas);
    CRgn clip;
    clip.CreateRectRgn(4, 4, 14, 12);
    dc.SelectClipRgn(&clip);
    CWtpPaintManagerColorGradient background;
    background.SetStandardValue(kRed, kBlue);
    {
        // An empty rectangle makes the memory DC take the clip box (4,4,14,12); the red-to-blue
        // background starts pure red at column 4, and the tolerance of 26 lets column 13 fall
        // short of pure blue.
        CWtMemDC memory(&dc, CRect(), background, TRUE);
        CHECK(memory.IsValid());
        CHECK(memory.GetRect() == CRect(4, 4, 14, 12));
    }
    dc.SelectClipRgn(nullptr);
    CHECK_EQ(DibColour(kRed), canvas.Pixel(4, 4));
    CHECK_EQ(DibColour(kRed), canvas.Pixel(4, 11));
    CHECK(PixelsNear(DibColour(kBlue), canvas.Pixel(13, 8), 26));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(3, 4));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(14, 4));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(4, 12));
    // Without a target nothing is made.
    CWtMemDC none(nullptr, CRect(0, 0, 4, 4));
    CHECK(!none.IsValid());
}

WINE_TEST(IconMakerKeysTheCornerColour) {
    DibCanvas picture(16, 16);
    picture.Fill(kWhite);
    const RECT middle{4, 4, 12, 12};
    HBRUSH red = ::CreateSolidBrush(kRed);
    ::FillRect(picture.Dc(), &middle, red);
    ::DeleteObject(red);
    // The picture's bitmap, taken out of its DC for the icon maker.
    HBITMAP bitmap = static_cast<HBITMAP>(::GetCurrentObject(picture.Dc(), OBJ_BITMAP));
    // The DIB stays selected into the canvas DC, so the icon maker is given a copy, which is
    // deleted after the icon.
    HBITMAP copy = static_cast<HBITMAP>(::CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
    CWtpBitmapIconMaker maker(copy);
    // The corner pixel is white, and the white areas become transparent: drawn over green, the
    // corners show green while the red middle stays.
    CHECK_EQ(static_cast<unsigned>(kWhite), static_cast<unsigned>(maker.CornerColor()));
    HICON icon = maker.MakeIcon();
    CHECK(icon != nullptr);

    DibCanvas canvas(16, 16);
    canvas.Fill(kGreen);
    ::DrawIconEx(canvas.Dc(), 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(0, 0));
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(15, 3));
    CHECK_EQ(DibColour(kRed), canvas.Pixel(8, 8));
    ::DestroyIcon(icon);
    ::DeleteObject(copy);

    // A null bitmap gives CLR_INVALID and no icon.
    CHECK_EQ(static_cast<unsigned>(CLR_INVALID), static_cast<unsigned>(CWtpBitmapIconMaker(nullptr).CornerColor()));
    CHECK(CWtpBitmapIconMaker(nullptr).MakeIcon() == nullptr);
}

WINE_TEST(StripMnemonicsInPlace) {
    WCHAR text[] = L"Save &As";
    // A single & is removed and && becomes &, both in a raw buffer and in a CString.
    CWtpDrawHelpers::StripMnemonics(text);
    CHECK_EQ(std::u16string(u"Save As"), std::u16string(reinterpret_cast<const char16_t*>(text)));
    CString value(u"R&&D");
    CWtpDrawHelpers::StripMnemonics(value);
    CHECK(value == u"R&D");
    // The call with the pointer value -1 must return without a crash for the test to go on.
    CWtpDrawHelpers::StripMnemonics(reinterpret_cast<LPWSTR>(-1));
}

}  // namespace
