/*
 * Implements the out-of-line CSize, CPoint and CRect operations. The compound operators route
 * through Offset and OffsetRect, and the binary operators copy *this and then apply the compound
 * form, so each piece of arithmetic lives in one routine. &= and |= pass *this as an input to
 * IntersectRect and UnionRect. That works because each of those reads both inputs into its result
 * before it writes any field.
 */
#include "framework/Geometry.h"

#include <algorithm>
#include <utility>

CSize& CSize::operator+=(const SIZE& other)
{
    cx += other.cx;
    cy += other.cy;
    return *this;
}

CSize& CSize::operator-=(const SIZE& other)
{
    cx -= other.cx;
    cy -= other.cy;
    return *this;
}

void CPoint::Offset(int dx, int dy)
{
    x += dx;
    y += dy;
}

CPoint& CPoint::operator+=(const SIZE& delta)
{
    Offset(delta.cx, delta.cy);
    return *this;
}

CPoint& CPoint::operator-=(const SIZE& delta)
{
    Offset(-delta.cx, -delta.cy);
    return *this;
}

CPoint& CPoint::operator+=(const POINT& delta)
{
    Offset(delta.x, delta.y);
    return *this;
}

CPoint& CPoint::operator-=(const POINT& delta)
{
    Offset(-delta.x, -delta.y);
    return *this;
}

CRect::CRect(const POINT& topLeft, const SIZE& size)
    : tagRECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy}
{
}

CRect::CRect(const POINT& topLeft, const POINT& bottomRight)
    : tagRECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}
{
}

BOOL CRect::PtInRect(const POINT& point) const
{
    // Half-open test: for (0, 0, 10, 10), the point (0, 0) is inside, but (10, 5) and (5, 10) are
    // not.
    return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
}

BOOL CRect::EqualRect(const RECT& other) const
{
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}

void CRect::SetRect(int l, int t, int r, int b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

// Each argument moves one side outward: (10, 10, 20, 20) with 2, 3, 4, 5 becomes (8, 7, 24, 25).
// Negative values move sides inward.
void CRect::InflateRect(int l, int t, int r, int b)
{
    left -= l;
    top -= t;
    right += r;
    bottom += b;
}

void CRect::OffsetRect(int dx, int dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
}

// (10, 0, 0, 5) becomes (0, 0, 10, 5); a rectangle already in order is unchanged.
void CRect::NormalizeRect()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

BOOL CRect::IntersectRect(const RECT& a, const RECT& b)
{
    // For (0, 0, 10, 10) and (5, 5, 20, 20) the overlap is (5, 5, 10, 10). Rectangles that only
    // touch, such as (0, 0, 5, 5) and (5, 0, 10, 5), give width 0 and so count as not overlapping.
    const CRect overlap(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                        std::min(a.bottom, b.bottom));
    if (overlap.IsRectEmpty()) {
        SetRectEmpty();
        return FALSE;
    }
    *this = overlap;
    return TRUE;
}

BOOL CRect::UnionRect(const RECT& a, const RECT& b)
{
    // Emptiness is judged by width and height, so (0, 0, 0, 0) joined with (5, 5, 10, 10) yields
    // the second rectangle alone, not (0, 0, 10, 10).
    const bool aEmpty = CRect(a).IsRectEmpty();
    const bool bEmpty = CRect(b).IsRectEmpty();
    if (aEmpty && bEmpty) {
        SetRectEmpty();
        return FALSE;
    }
    if (aEmpty) {
        *this = b;
        return TRUE;
    }
    if (bEmpty) {
        *this = a;
        return TRUE;
    }
    SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom));
    return TRUE;
}

CRect& CRect::operator+=(const POINT& delta)
{
    OffsetRect(delta.x, delta.y);
    return *this;
}

CRect& CRect::operator-=(const POINT& delta)
{
    OffsetRect(-delta.x, -delta.y);
    return *this;
}

CRect& CRect::operator&=(const RECT& other)
{
    IntersectRect(*this, other);
    return *this;
}

CRect& CRect::operator|=(const RECT& other)
{
    UnionRect(*this, other);
    return *this;
}

CRect CRect::operator+(const POINT& delta) const
{
    CRect result(*this);
    result += delta;
    return result;
}

CRect CRect::operator-(const POINT& delta) const
{
    CRect result(*this);
    result -= delta;
    return result;
}

CRect CRect::operator&(const RECT& other) const
{
    CRect result;
    // result starts at 0, 0, 0, 0 and IntersectRect overwrites every field, whether or not the
    // inputs overlap.
    result.IntersectRect(*this, other);
    return result;
}

CRect CRect::operator|(const RECT& other) const
{
    CRect result;
    result.UnionRect(*this, other);
    return result;
}
