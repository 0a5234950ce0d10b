/*
 * Wraps a device context so that each pen, brush, font or bitmap selected through it records the
 * first object it replaced of that kind, and those originals are selected back before the DC is
 * detached, deleted or released. Every CDC adds itself to a per-thread list when built and removes
 * itself when destroyed. DeselectEverywhere walks that list to swap a handle out of any of this
 * thread's DCs that still hold it. CPaintDC and CClientDC pair Attach and Detach with
 * BeginPaint/EndPaint and GetDC/ReleaseDC. DrawDragRect builds frame regions and inverts them
 * through a clip region with a halftone pattern brush.
 */
#include "framework/CDC.h"

#include <algorithm>
#include <vector>

#include "framework/AfxState.h"
#include "framework/CWnd.h"

namespace {

// The CDC objects alive on this thread, for the deletion of a selected object.
CThreadLocal<std::vector<CDC*>> g_liveDCs;

// Pens and extended pens share slot 0; regions, palettes and every other kind give -1 and are
// never recorded.
int Slot(DWORD objectType)
{
    switch (objectType) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        return 0;
    case OBJ_BRUSH:
        return 1;
    case OBJ_FONT:
        return 2;
    case OBJ_BITMAP:
        return 3;
    default:
        return -1;
    }
}

// What a DC is given back when an object is deleted from under it and no
// original of that kind is known.
HGDIOBJ StockReplacement(int slot)
{
    // Slot 3 falls to the default, so a bitmap is only swapped out when the DC recorded its
    // original.
    switch (slot) {
    case 0:
        return GetStockObject(BLACK_PEN);
    case 1:
        return GetStockObject(WHITE_BRUSH);
    case 2:
        return GetStockObject(SYSTEM_FONT);
    default:
        return nullptr;
    }
}

// Indexed by slot to give the type GetCurrentObject is asked for; both pen kinds are queried as
// OBJ_PEN.
constexpr DWORD kSlotTypes[4] = {OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP};

} // namespace

CDC::CDC()
{
    g_liveDCs->push_back(this);
}

CDC::~CDC()
{
    if (m_hDC) {
        // Originals go back even for an attached DC that is not deleted, so its owner gets it back
        // as it was lent.
        RestoreSelections();
        if (m_created)
            ::DeleteDC(m_hDC);
    }
    auto& live = *g_liveDCs.GetData();
    // Erase-remove takes this pointer out, so DeselectEverywhere never reaches a destroyed DC.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

BOOL CDC::Attach(HDC dc)
{
    // A second Attach is refused rather than losing the first handle; Detach or DeleteDC must come
    // first.
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = dc;
    // The new DC's originals are unknown until something is selected into it, and an attached DC
    // is never deleted by this object.
    m_original.fill(nullptr);
    m_created = false;
    return TRUE;
}

HDC CDC::Detach()
{
    const HDC dc = m_hDC;
    m_hDC = nullptr;
    m_original.fill(nullptr);
    m_created = false;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* other)
{
    if (m_hDC)
        return FALSE;
    // A null other gives a screen-compatible DC; a failed creation returns null, which Attach
    // refuses, leaving the object empty.
    if (!Attach(::CreateCompatibleDC(other ? other->m_hDC : nullptr)))
        return FALSE;
    // Set after Attach, because Attach clears it.
    m_created = true;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    RestoreSelections();
    // Read before Detach clears it; a DC that was only attached is given up and TRUE is answered
    // without deleting it.
    const bool created = m_created;
    const HDC dc = Detach();
    return created ? ::DeleteDC(dc) : TRUE;
}

HGDIOBJ CDC::Select(CGdiObject* object)
{
    return object ? SelectObject(object->m_hObject) : nullptr;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object)
{
    if (!m_hDC || !object)
        return nullptr;
    const int slot = Slot(::GetObjectType(object));
    const HGDIOBJ previous = ::SelectObject(m_hDC, object);
    // Only the first replacement per kind is kept: selecting pen A over the default pen P, then
    // pen B, leaves slot 0 holding P, so RestoreSelections puts back P, not A.
    if (previous && previous != HGDI_ERROR && slot >= 0 && !m_original[slot])
        m_original[slot] = previous;
    return previous == HGDI_ERROR ? nullptr : previous;
}

void CDC::RestoreSelections()
{
    if (!m_hDC)
        return;
    // Every slot is cleared, so a second call selects nothing.
    for (HGDIOBJ& original : m_original) {
        if (original)
            ::SelectObject(m_hDC, original);
        original = nullptr;
    }
}

HGDIOBJ CDC::OriginalObject(DWORD objectType) const
{
    const int slot = Slot(objectType);
    return slot >= 0 ? m_original[slot] : nullptr;
}

void CDC::DeselectEverywhere(HGDIOBJ handle)
{
    const int slot = Slot(::GetObjectType(handle));
    if (slot < 0)
        return;
    for (CDC* dc : *g_liveDCs.GetData()) {
        if (!dc->m_hDC || GetCurrentObject(dc->m_hDC, kSlotTypes[slot]) != handle)
            continue;
        // The DC's recorded original is preferred, else a stock object of the kind.
        const HGDIOBJ replacement = dc->m_original[slot] ? dc->m_original[slot] : StockReplacement(slot);
        if (replacement)
            ::SelectObject(dc->m_hDC, replacement);
        // When the original went back it is current again, so its slot is emptied and the next
        // selection records it anew.
        if (dc->m_original[slot] == replacement)
            dc->m_original[slot] = nullptr;
    }
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour)
{
    if (!m_hDC)
        return;
    // ETO_OPAQUE with no text fills rect with the background colour without making a brush; the
    // old background colour is then restored.
    const COLORREF previous = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

void CDC::FillRect(const RECT* rect, CBrush* brush)
{
    if (m_hDC && brush && brush->m_hObject)
        ::FillRect(m_hDC, rect, *brush);
}

BOOL CDC::FillRgn(CRgn* region, CBrush* brush)
{
    return m_hDC && region && region->m_hObject && brush && brush->m_hObject && ::FillRgn(m_hDC, *region, *brush);
}

POINT CDC::MoveTo(int x, int y)
{
    // Zero-initialised, so a failing MoveToEx answers (0,0).
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

BOOL CDC::TextOut(int x, int y, const CString& text)
{
    return ::TextOutW(m_hDC, x, y, AfxWide(text), text.GetLength());
}

int CDC::DrawText(const CString& text, RECT* rect, UINT format)
{
    return ::DrawTextW(m_hDC, AfxWide(text), text.GetLength(), rect, format);
}

SIZE CDC::GetTextExtent(const CString& text) const
{
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, AfxWide(text), text.GetLength(), &size);
    return size;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop)
{
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sourceX, sourceY, rop);
}

void CDC::Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight)
{
    // Empty or inverted rectangles draw nothing.
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return;
    // For rect (0,0,10,5): top (0,0,9,1), left (0,0,1,4), right (9,0,10,5), bottom (0,4,10,5); the
    // bottomRight strips own three corners.
    const RECT top{rect->left, rect->top, rect->right - 1, rect->top + 1};
    const RECT left{rect->left, rect->top, rect->left + 1, rect->bottom - 1};
    const RECT right{rect->right - 1, rect->top, rect->right, rect->bottom};
    const RECT bottom{rect->left, rect->bottom - 1, rect->right, rect->bottom};
    FillSolidRect(&top, topLeft);
    FillSolidRect(&left, topLeft);
    FillSolidRect(&right, bottomRight);
    FillSolidRect(&bottom, bottomRight);
}

namespace {

// The frame of thickness size just inside rect, as a region.
void FrameRegion(CRgn& frame, const RECT& rect, SIZE size)
{
    RECT inner = rect;
    // A frame at least half as thick as rect empties inner, so the whole rect becomes frame; a
    // zero size leaves inner equal to rect and the frame empty.
    InflateRect(&inner, -size.cx, -size.cy);
    IntersectRect(&inner, &inner, &rect);
    CRgn outside, inside;
    outside.CreateRectRgnIndirect(&rect);
    inside.CreateRectRgnIndirect(&inner);
    // CombineRgn needs an existing destination region, so the frame starts as an empty one.
    frame.CreateRectRgn(0, 0, 0, 0);
    frame.CombineRgn(&outside, &inside, RGN_XOR);
}

CThreadLocal<CBrush> g_halftoneBrush;

} // namespace

CBrush* CDC::GetHalftoneBrush()
{
    CBrush* brush = g_halftoneBrush.GetData();
    if (!brush->m_hObject) {
        WORD pattern[8];
        for (int row = 0; row < 8; ++row)
            pattern[row] = static_cast<WORD>(0x5555 << (row & 1));
        CBitmap checker;
        // When the bitmap cannot be made the brush stays empty and the next call tries again.
        if (checker.CreateBitmap(8, 8, 1, 1, pattern))
            brush->CreatePatternBrush(checker);
    }
    return brush;
}

void CDC::DrawDragRect(const RECT* rect, SIZE size, const RECT* rectLast, SIZE sizeLast, CBrush* brush,
                       CBrush* brushLast)
{
    if (!m_hDC || !rect)
        return;
    if (!brush)
        brush = GetHalftoneBrush();
    if (!brushLast)
        brushLast = brush;
    CRgn frame;
    FrameRegion(frame, *rect, size);
    CRgn lastFrame;
    if (rectLast)
        FrameRegion(lastFrame, *rectLast, sizeLast);

    // Inverts region with the brush's pattern.
    const auto invert = [this](CRgn& region, CBrush* with) {
        // PATINVERT over the clip box changes only pixels inside the clip region, so one PatBlt
        // inverts a non-rectangular frame.
        SelectClipRgn(&region);
        RECT box;
        GetClipBox(&box);
        // Going through this DC's SelectObject records the replaced brush in slot 1 when it is the
        // first.
        const HGDIOBJ previous = SelectObject(with->m_hObject);
        PatBlt(box.left, box.top, box.right - box.left, box.bottom - box.top, PATINVERT);
        if (previous)
            SelectObject(previous);
    };
    if (rectLast && brush == brushLast) {
        // One pass: what both frames cover stays as it is.
        CRgn update;
        update.CreateRectRgn(0, 0, 0, 0);
        // Pixels inside both frames would be inverted twice, so XOR leaves them out: a frame moved
        // one pixel right touches only the columns that differ.
        update.CombineRgn(&lastFrame, &frame, RGN_XOR);
        invert(update, brush);
    } else {
        // Different brushes cannot share one pass, so the old frame is erased before the new one
        // is drawn.
        if (rectLast)
            invert(lastFrame, brushLast);
        invert(frame, brush);
    }
    // Clipping is removed so later drawing on this DC is not confined to the frame.
    SelectClipRgn(nullptr);
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd)
{
    // A null answer from BeginPaint is refused by Attach and the object stays empty.
    Attach(BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    // Restoring and detaching before EndPaint means the base destructor finds no DC to touch.
    RestoreSelections();
    Detach();
    EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    // A null wnd asks GetDC for the screen DC.
    Attach(GetDC(m_hWnd));
}

CClientDC::~CClientDC()
{
    RestoreSelections();
    // Detach answers null when GetDC failed, so ReleaseDC only gets a DC that was obtained.
    if (const HDC dc = Detach())
        ReleaseDC(m_hWnd, dc);
}
