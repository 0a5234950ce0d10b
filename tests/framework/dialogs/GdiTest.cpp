// The GDI wrappers draw into a 32-bit DIB section (fill pixels only, never
// glyph pixels); every handle is gone once its wrapper is, also while it
// was still selected, and the DC ends with its original objects.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "framework/CDC.h"
#include "framework/CWnd.h"
#include "winelib/DibCanvas.h"
#include "winelib/WineCheck.h"

namespace {

// Pure colours, so each fill can be told apart by its pixel value.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Snapshots the pen, brush, font and bitmap selected in a DC. The defaulted == compares the four
// handles, so equality means the DC is back to its original objects.
struct Originals {
    explicit Originals(HDC dc)
        : pen(GetCurrentObject(dc, OBJ_PEN)), brush(GetCurrentObject(dc, OBJ_BRUSH)),
          font(GetCurrentObject(dc, OBJ_FONT)), bitmap(GetCurrentObject(dc, OBJ_BITMAP))
    {
    }
    bool operator==(const Originals&) const = default;
    HGDIOBJ pen, brush, font, bitmap;
};

} // namespace

WINE_TEST(FillsLinesRegionsBitmapsAndTextCellsDrawSolidColours)
{
    DibCanvas canvas(64, 64);
    canvas.Fill(kWhite);
    CDC dc;
    // The wrapper uses the canvas's DC without creating one, and the test detaches it at the end.
    CHECK(dc.Attach(canvas.Dc()));

    CBrush red;
    CHECK(red.CreateSolidBrush(kRed));
    const RECT fill{0, 0, 10, 10};
    dc.FillRect(&fill, &red);
    CHECK_EQ(DibColour(kRed), canvas.Pixel(5, 5));
    // GDI fills exclude the right and bottom edges, so (10,10) lies just outside the 10 by 10
    // fill.
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(10, 10));

    CPen green;
    CHECK(green.CreatePen(PS_SOLID, 1, kGreen));
    dc.SelectObject(&green);
    dc.MoveTo(0, 20);
    // A 1-pixel pen along y = 20 from x 0 to 40: (20,20) is on the line and (20,21) below it.
    CHECK(dc.LineTo(40, 20));
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(20, 20));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(20, 21));

    // A region with a hole: the hole keeps its colour.
    CRgn outer, hole, ring;
    CHECK(outer.CreateRectRgn(40, 0, 60, 20));
    CHECK(hole.CreateRectRgn(45, 5, 55, 15));
    // CombineRgn writes into an existing region, so ring is first created empty.
    CHECK(ring.CreateRectRgn(0, 0, 0, 0));
    // Subtracting the 10 by 10 hole from the 20 by 20 square leaves a ring, which GDI reports as
    // COMPLEXREGION.
    CHECK_EQ(COMPLEXREGION, ring.CombineRgn(&outer, &hole, RGN_DIFF));
    CBrush blue;
    CHECK(blue.CreateSolidBrush(kBlue));
    CHECK(dc.FillRgn(&ring, &blue));
    CHECK_EQ(DibColour(kBlue), canvas.Pixel(41, 1));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(50, 10));
    CHECK(ring.PtInRegion(41, 1));
    CHECK(!ring.PtInRegion(50, 10));

    // A bitmap drawn in a memory DC, copied over.
    CDC memory;
    CHECK(memory.CreateCompatibleDC(&dc));
    CBitmap bitmap;
    // Compatible with the canvas DC, so BitBlt copies the pixels unchanged.
    CHECK(bitmap.CreateCompatibleBitmap(&dc, 8, 8));
    memory.SelectObject(&bitmap);
    const RECT all{0, 0, 8, 8};
    memory.FillSolidRect(&all, kGreen);
    // Copies the 8 by 8 green bitmap to (0,40); (4,44) is its middle.
    CHECK(dc.BitBlt(0, 40, 8, 8, &memory, 0, 0, SRCCOPY));
    CHECK_EQ(DibColour(kGreen), canvas.Pixel(4, 44));

    // A text cell of blanks in opaque mode: only its background shows.
    CFont font;
    // CreatePointFont takes tenths of a point, so 120 means 12 point.
    CHECK(font.CreatePointFont(120, L"Tahoma"));
    dc.SelectObject(&font);
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(kBlue);
    // Blanks draw no glyph pixels; in opaque mode only the background fills the cell, and its
    // centre must be blue.
    CHECK(dc.TextOut(20, 40, CString(u"   ")));
    const SIZE cell = dc.GetTextExtent(CString(u"   "));
    CHECK(cell.cx > 3 && cell.cy > 3);
    CHECK_EQ(DibColour(kBlue), canvas.Pixel(20 + cell.cx / 2, 40 + cell.cy / 2));
    dc.Detach();
}

WINE_TEST(FailedCreationsLeaveEmptyWrappersThatDrawNothing)
{
    DibCanvas canvas(16, 16);
    canvas.Fill(kWhite);
    const Originals before(canvas.Dc());
    CDC dc;
    dc.Attach(canvas.Dc());
    CBitmap missing;
    // 9999 has no bitmap resource, so loading fails and leaves the wrapper with no handle.
    CHECK(!missing.LoadBitmap(9999));
    CHECK(missing.m_hObject == nullptr);
    // Selecting an empty wrapper selects nothing and returns nullptr.
    CHECK(dc.SelectObject(&missing) == nullptr);
    CBrush empty;
    const RECT all{0, 0, 16, 16};
    // A brush with no handle draws nothing: (2,2) stays white.
    dc.FillRect(&all, &empty);
    CRgn region, none;
    CHECK(region.CreateRectRgn(0, 0, 4, 4));
    CHECK(!dc.FillRgn(&region, &empty));
    // none has no handle, so the combine fails with ERROR.
    CHECK_EQ(ERROR, region.CombineRgn(&none, &region, RGN_OR));
    CHECK(!none.PtInRegion(1, 1));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(2, 2));
    CHECK(Originals(canvas.Dc()) == before);
    // A DC scope without a DC draws nothing and does not fail.
    CDC nothing;
    // A CDC with no DC attached ignores the fill and the selection.
    nothing.FillSolidRect(&all, kRed);
    CHECK(nothing.SelectObject(&empty) == nullptr);
}

WINE_TEST(ThousandCyclesLeaveNoHandleAndTheOriginalObjectsSelected)
{
    DibCanvas canvas(16, 16);
    const Originals before(canvas.Dc());
    CDC dc;
    dc.Attach(canvas.Dc());
    CDC memory;
    CHECK(memory.CreateCompatibleDC(&dc));
    const Originals memoryBefore(memory.m_hDC);
    int alive = 0;
    // 1000 rounds of five objects each. The sizes and colours vary with cycle so each round
    // creates new objects; a leaked handle would be counted in alive.
    for (int cycle = 0; cycle < 1000; ++cycle) {
        std::vector<HGDIOBJ> handles;
        {
            CPen pen;
            CBrush brush;
            CFont font;
            CBitmap bitmap;
            CRgn region;
            LOGFONTW description{};
            description.lfHeight = -10 - cycle % 7;
            pen.CreatePen(PS_SOLID, 1 + cycle % 3, RGB(cycle % 256, 0, 0));
            brush.CreateSolidBrush(RGB(0, cycle % 256, 0));
            font.CreateFontIndirect(&description);
            bitmap.CreateCompatibleBitmap(&dc, 4, 4);
            region.CreateRectRgn(0, 0, 1 + cycle % 5, 3);
            // Handles are copied before the wrappers go out of scope, so they can be checked after
            // destruction.
            handles = {pen.m_hObject, brush.m_hObject, font.m_hObject, bitmap.m_hObject, region.m_hObject};
            // Every other cycle the wrappers go while still selected.
            dc.SelectObject(&pen);
            dc.SelectObject(&brush);
            dc.SelectObject(&font);
            dc.SelectClipRgn(&region);
            memory.SelectObject(&bitmap);
            // Even cycles restore explicitly; odd cycles let the wrappers die while still
            // selected, and the test expects their handles deleted in both cases.
            if (cycle % 2 == 0) {
                dc.RestoreSelections();
                memory.RestoreSelections();
            }
        }
        for (HGDIOBJ handle : handles)
            alive += GetObjectType(handle) != 0;
    }
    CHECK_EQ(0, alive);
    // SelectClipRgn copies the region into the DC, so the clip remains after the region is deleted
    // and is removed here.
    dc.SelectClipRgn(nullptr);
    dc.RestoreSelections();
    CHECK(Originals(canvas.Dc()) == before);
    CHECK(Originals(memory.m_hDC) == memoryBefore);
    dc.Detach();
}

WINE_TEST(DcScopeRestoresItsSelectionsWhenAnExceptionUnwinds)
{
    DibCanvas canvas(8, 8);
    const Originals before(canvas.Dc());
    CPen pen;
    CBrush brush;
    pen.CreatePen(PS_SOLID, 2, kRed);
    brush.CreateSolidBrush(kRed);
    try {
        // The scope is destroyed while the exception unwinds, and it must put back the pen and
        // brush it selected.
        CDC scope;
        scope.Attach(canvas.Dc());
        scope.SelectObject(&pen);
        scope.SelectObject(&brush);
        CHECK(GetCurrentObject(canvas.Dc(), OBJ_PEN) == pen.m_hObject);
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error&) {
    }
    CHECK(Originals(canvas.Dc()) == before);

    // The client-area scope of a window likewise.
    CWnd window;
    CHECK(window.CreateEx(0, nullptr, L"scope", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
    HDC clientDc = nullptr;
    try {
        CClientDC client(&window);
        clientDc = client.m_hDC;
        CHECK(clientDc != nullptr);
        client.SelectObject(&pen);
        throw std::runtime_error("painting failed");
    } catch (const std::runtime_error&) {
    }
    // The pen was given back before the DC was released, so it can go.
    const HGDIOBJ penHandle = pen.m_hObject;
    // Deleting succeeds only if no DC still has the pen selected.
    CHECK(pen.DeleteObject());
    CHECK_EQ(DWORD{0}, GetObjectType(penHandle));
}

WINE_TEST(DragFrameIsInvertedAndErasedByTheNextOne)
{
    DibCanvas canvas(40, 40);
    canvas.Fill(kWhite);
    CDC dc;
    dc.Attach(canvas.Dc());
    // A white brush inverts white to black.
    CBrush white;
    white.CreateSolidBrush(kWhite);
    const RECT first{2, 2, 20, 20};
    const SIZE thick{3, 3};
    // Inverts a 3-pixel frame: (3,10) is on the left edge, (10,10) is inside and (21,21) is
    // outside, so only the edge turns black.
    dc.DrawDragRect(&first, thick, nullptr, SIZE{}, &white);
    CHECK_EQ(DibColour(RGB(0, 0, 0)), canvas.Pixel(3, 10));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(10, 10));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(21, 21));
    // Moving it: the old frame comes back white, the new one is black,
    // also where both overlap.
    const RECT second{10, 10, 30, 30};
    // The old frame is inverted back and the new one drawn. At (18,11) both frames overlap, yet it
    // must end black, as if only the new frame were there.
    dc.DrawDragRect(&second, thick, &first, thick, &white);
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(3, 10));
    CHECK_EQ(DibColour(RGB(0, 0, 0)), canvas.Pixel(11, 20));
    CHECK_EQ(DibColour(RGB(0, 0, 0)), canvas.Pixel(28, 28));
    CHECK_EQ(DibColour(RGB(0, 0, 0)), canvas.Pixel(18, 11));
    // Removing it (zero size): nothing left.
    dc.DrawDragRect(&second, SIZE{}, &second, thick, &white);
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(28, 28));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(11, 20));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(18, 11));
    // The halftone brush is a checker pattern: adjacent pixels differ.
    dc.DrawDragRect(&first, thick, nullptr, SIZE{});
    CHECK(canvas.Pixel(3, 10) != canvas.Pixel(4, 10));
    dc.DrawDragRect(&first, SIZE{}, &first, thick);
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(3, 10));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(4, 10));

    const RECT box{30, 0, 40, 8};
    // Top and left edges in red, right and bottom in blue, 1 pixel wide: x 30 and y 0 are red, x
    // 39 and y 7 are blue.
    dc.Draw3dRect(&box, kRed, kBlue);
    CHECK_EQ(DibColour(kRed), canvas.Pixel(30, 4));
    CHECK_EQ(DibColour(kRed), canvas.Pixel(35, 0));
    CHECK_EQ(DibColour(kBlue), canvas.Pixel(39, 4));
    CHECK_EQ(DibColour(kBlue), canvas.Pixel(35, 7));
    CHECK_EQ(DibColour(kWhite), canvas.Pixel(35, 4));
    // Detach hands back the handle that was attached.
    CHECK(dc.Detach() == canvas.Dc());
}

namespace {

// Paints with a brush of its own and fails half-way.
class FailingPainter : public CWnd {
public:
    CBrush brush;
    HDC paintDc = nullptr;
    // The brush that was current during painting, recorded before the throw.
    HGDIOBJ selectedWhilePainting = nullptr;

protected:
    // Throws after selecting its brush; the CPaintDC is destroyed during unwinding and has to
    // restore the brush and end the paint.
    LRESULT OnPaint(WPARAM, LPARAM)
    {
        CPaintDC dc(this);
        paintDc = dc.m_hDC;
        dc.SelectObject(&brush);
        selectedWhilePainting = GetCurrentObject(dc.m_hDC, OBJ_BRUSH);
        throw std::runtime_error("paint failed");
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FailingPainter, CWnd)
    ON_MESSAGE(WM_PAINT, OnPaint)
END_MESSAGE_MAP()

} // namespace

WINE_TEST(PaintScopeEndsThePaintAndGivesItsObjectsBackWhenTheHandlerThrows)
{
    FailingPainter painter;
    CHECK(painter.brush.CreateSolidBrush(kRed));
    CHECK(painter.CreateEx(0, nullptr, L"painter", WS_POPUP | WS_VISIBLE, 0, 0, 30, 30, nullptr, nullptr));
    // UpdateWindow sends WM_PAINT at once. The test goes on past it, so the exception does not
    // reach the test.
    InvalidateRect(painter.m_hWnd, nullptr, FALSE);
    UpdateWindow(painter.m_hWnd);
    CHECK(painter.paintDc != nullptr);
    CHECK(painter.selectedWhilePainting == painter.brush.m_hObject);
    // EndPaint ran: nothing is left to paint.
    CHECK(!GetUpdateRect(painter.m_hWnd, nullptr, FALSE));
    const HGDIOBJ brush = painter.brush.m_hObject;
    // Deleting works only because the paint DC no longer has the brush selected.
    CHECK(painter.brush.DeleteObject());
    CHECK_EQ(DWORD{0}, GetObjectType(brush));
}
