/*
 * Gives the off-screen DC its lifetime. The constructor makes a DC compatible with the target and
 * a bitmap the size of the rectangle, and may paint a gradient over the bitmap. The destructor
 * copies the bitmap onto the rectangle's place on the target, then restores and frees it.
 */
#include "toolkit/drawing/MemDC.h"

#include "toolkit/drawing/DrawHelpers.h"

CWtMemDC::CWtMemDC(CDC* target, const CRect& rect, CWtpPaintManagerColorGradient background, BOOL horizontal)
    : m_pTarget(target), m_rect(rect) {
    if (!target)
        return;
    if (m_rect.IsRectEmpty())
        target->GetClipBox(&m_rect);
    if (!CreateCompatibleDC(target))
        return;
    m_bValid = TRUE;
    ::SetMapMode(m_hDC, ::GetMapMode(target->GetSafeHdc()));
    if (m_bitmap.CreateCompatibleBitmap(target, m_rect.Width(), m_rect.Height()))
        m_hOldBitmap = SelectObject(&m_bitmap);
    if (background.clrDark.GetColor() != kWtpColorNone) {
        const CRect whole(0, 0, m_rect.Width(), m_rect.Height());
        CWtpDrawHelpers::Instance()->GradientFillColorGradient(this, &whole, background, horizontal, nullptr);
    }
}

CWtMemDC::~CWtMemDC() {
    // Copies only when the DC was made and holds a bitmap; without one there is nothing to show.
    if (m_bValid && m_bitmap.GetSafeHandle())
        ::BitBlt(m_pTarget->GetSafeHdc(), m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), m_hDC, 0, 0,
                 SRCCOPY);
    if (m_hOldBitmap)
        SelectObject(m_hOldBitmap);
    m_bitmap.DeleteObject();
}
