/*
 * Scope objects that change a device context for one block and undo the change when they go. Each
 * constructor either selects an object into a DC or builds a memory DC, and keeps the handle it
 * displaced; each destructor selects that handle back. The two buffer classes share CreateBuffer
 * to make a memory DC holding a bitmap compatible with the target. Their destructors copy the
 * buffer to the target with BitBlt while the target is set, then restore the old bitmap and delete
 * their own. The pen and brush scopes own what they select; the font and bitmap scopes only borrow
 * it.
 */
#include "toolkit/drawing/DrawScopes.h"

#include <algorithm>

namespace {

// A memory DC compatible with target and a bitmap compatible with target
// (not with the memory DC, which starts monochrome) selected into it.
// Nothing is made when the DC cannot be.
HGDIOBJ CreateBuffer(CDC& buffer, HDC target, CBitmap& bitmap, int width, int height) {
    // The caller's HDC is wrapped only for the two Create calls and detached before returning, so
    // destroying the wrapper leaves that HDC alone.
    CDC targetDC;
    targetDC.Attach(target);
    HGDIOBJ old = nullptr;
    // If the bitmap cannot be made, the DC stays created with no bitmap selected, and the null
    // return tells the destructor to select nothing back.
    if (buffer.CreateCompatibleDC(&targetDC) && bitmap.CreateCompatibleBitmap(&targetDC, width, height))
        old = buffer.SelectObject(&bitmap);
    targetDC.Detach();
    return old;
}

}  // namespace

CWtpBufferDC::CWtpBufferDC(HDC target, const CRect& rect) : m_hTarget(target), m_rect(rect) {
    // The bitmap is sized to the right and bottom edges, not to the width and height: for rect
    // (10,20)-(110,70) it is 110 by 70, so drawing at target coordinates lands in it directly.
    Create(rect.right, rect.bottom);
}

CWtpBufferDC::CWtpBufferDC(CPaintDC& paintDC) : m_hTarget(paintDC.GetSafeHdc()), m_rect(paintDC.m_ps.rcPaint) {
    // The clamp to 1 lets an empty paint rectangle at the origin still give a valid bitmap.
    Create(std::max<LONG>(1, m_rect.right), std::max<LONG>(1, m_rect.bottom));
    if (m_hDC) {
        CRgn clip;
        clip.CreateRectRgnIndirect(&m_rect);
        // The clip keeps drawing inside the paint rectangle. SelectClipRgn copies the region, so
        // clip may be destroyed when the block ends.
        SelectClipRgn(&clip);
    }
}

void CWtpBufferDC::Create(int width, int height) { m_hOldBitmap = CreateBuffer(*this, m_hTarget, m_bitmap, width, height); }

CWtpBufferDC::~CWtpBufferDC() {
    // Copying back needs the DC, the target and the bitmap; source and destination use the same
    // offsets because the buffer shares the target's coordinates.
    if (m_hDC && m_hTarget && m_bitmap.GetSafeHandle())
        ::BitBlt(m_hTarget, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), m_hDC, m_rect.left, m_rect.top,
                 SRCCOPY);
    // The old bitmap is selected back before DeleteObject, since GDI will not delete a bitmap
    // still selected into a DC.
    if (m_hOldBitmap)
        SelectObject(m_hOldBitmap);
    m_bitmap.DeleteObject();
}

CWtpBufferDCEx::CWtpBufferDCEx(HDC target, const CRect& rect) : m_hTarget(target), m_rect(rect) {
    m_hOldBitmap = CreateBuffer(*this, target, m_bitmap, rect.Width(), rect.Height());
    // With the viewport origin at (-left, -top), target point (left, top) lands at buffer (0, 0).
    // For rect (100,50)-(300,90) that means a 200 by 40 bitmap is enough.
    if (m_hDC)
        ::SetViewportOrgEx(m_hDC, -rect.left, -rect.top, nullptr);
}

CWtpBufferDCEx::~CWtpBufferDCEx() {
    if (m_hDC) {
        ::SetViewportOrgEx(m_hDC, 0, 0, nullptr);
        if (m_hTarget && m_bitmap.GetSafeHandle())
            ::BitBlt(m_hTarget, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), m_hDC, 0, 0, SRCCOPY);
    }
    if (m_hOldBitmap)
        SelectObject(m_hOldBitmap);
    m_bitmap.DeleteObject();
}

CWtpCompatibleDC::CWtpCompatibleDC(CDC* dc, CBitmap* bitmap)
    : CWtpCompatibleDC(dc, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr) {}

CWtpCompatibleDC::CWtpCompatibleDC(CDC* dc, HBITMAP bitmap) {
    // Without a bitmap the memory DC keeps its default one, and the destructor restores nothing.
    if (CreateCompatibleDC(dc) && bitmap)
        m_hOldBitmap = SelectObject(bitmap);
}

CWtpCompatibleDC::~CWtpCompatibleDC() {
    if (m_hOldBitmap)
        SelectObject(m_hOldBitmap);
}

CWtpBitmapDC::CWtpBitmapDC(CDC* dc, CBitmap* bitmap)
    : m_hDC(dc->GetSafeHdc()), m_hOldBitmap(::SelectObject(m_hDC, bitmap->GetSafeHandle())) {}

CWtpBitmapDC::~CWtpBitmapDC() {
    if (m_hOldBitmap)
        ::SelectObject(m_hDC, m_hOldBitmap);
}

CWtpFontDC::CWtpFontDC(CDC* dc, CFont* font) : m_pDC(dc) {
    if (font)
        SetFont(font);
}

void CWtpFontDC::SetFont(CFont* font) {
    HGDIOBJ old = m_pDC->SelectObject(font);
    // Only the first displaced font is remembered, so after several SetFont calls the destructor
    // restores the font that was there before the scope began.
    if (!m_hOldFont)
        m_hOldFont = old;
}

CWtpFontDC::~CWtpFontDC() {
    if (m_hOldFont)
        m_pDC->SelectObject(m_hOldFont);
}

CWtpPenDC::CWtpPenDC(HDC dc, COLORREF colour) : m_hDC(dc) {
    // m_pen is a member, so it is destroyed only after the destructor body has selected the old
    // pen back.
    m_pen.CreatePen(PS_SOLID, 1, colour);
    m_hOldPen = ::SelectObject(dc, m_pen.GetSafeHandle());
}

CWtpPenDC::~CWtpPenDC() {
    if (m_hOldPen)
        ::SelectObject(m_hDC, m_hOldPen);
}

CWtpBrushDC::CWtpBrushDC(HDC dc, COLORREF colour) : m_hDC(dc) {
    // As with the pen, the brush member outlives the selection and is destroyed after the old
    // brush is back.
    m_brush.CreateSolidBrush(colour);
    m_hOldBrush = ::SelectObject(dc, m_brush.GetSafeHandle());
}

CWtpBrushDC::~CWtpBrushDC() {
    if (m_hOldBrush)
        ::SelectObject(m_hDC, m_hOldBrush);
}
