// CPoint, CSize and CRect: the geometry values over POINT, SIZE and RECT.
//
// A rectangle covers [left, right) x [top, bottom); it is empty when its width
// or height is not positive. Every constructor initialises all fields (a
// default rectangle is 0, 0, 0, 0).
#pragma once

#include "framework/FrameworkTypes.h"

// Deriving from tagSIZE lets a CSize be passed wherever a SIZE reference or pointer is expected.
class CSize : public tagSIZE {
public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int x, int y) : tagSIZE{x, y} {}
    // Implicit, so a plain SIZE converts to CSize for the operators below.
    CSize(const SIZE& size) : tagSIZE(size) {}

    bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
    bool operator!=(const SIZE& other) const { return !(*this == other); }
    CSize& operator+=(const SIZE& other);
    CSize& operator-=(const SIZE& other);
    CSize operator+(const SIZE& other) const { return CSize(cx + other.cx, cy + other.cy); }
    CSize operator-(const SIZE& other) const { return CSize(cx - other.cx, cy - other.cy); }
    CSize operator-() const { return CSize(-cx, -cy); }
};

class CPoint : public tagPOINT {
public:
    CPoint() : tagPOINT{0, 0} {}
    CPoint(int x, int y) : tagPOINT{x, y} {}
    CPoint(const POINT& point) : tagPOINT(point) {}

    void Offset(int dx, int dy);
    void Offset(const POINT& delta) { Offset(delta.x, delta.y); }
    void Offset(const SIZE& delta) { Offset(delta.cx, delta.cy); }
    bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
    bool operator!=(const POINT& other) const { return !(*this == other); }
    CPoint& operator+=(const SIZE& delta);
    CPoint& operator-=(const SIZE& delta);
    CPoint& operator+=(const POINT& delta);
    CPoint& operator-=(const POINT& delta);
    CPoint operator+(const SIZE& delta) const { return CPoint(x + delta.cx, y + delta.cy); }
    CPoint operator-(const SIZE& delta) const { return CPoint(x - delta.cx, y - delta.cy); }
    CPoint operator+(const POINT& delta) const { return CPoint(x + delta.x, y + delta.y); }
    // The difference of two points is a size.
    CSize operator-(const POINT& other) const { return CSize(x - other.x, y - other.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
};

// CRect adds only methods to tagRECT's four fields, so it can be passed where a RECT is expected.
class CRect : public tagRECT {
public:
    CRect() : tagRECT{0, 0, 0, 0} {}
    // The arguments are the four sides, not a position and a size: CRect(10, 10, 30, 20) is 20
    // wide and 10 high.
    CRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    CRect(const RECT& rect) : tagRECT(rect) {}
    CRect(const POINT& topLeft, const SIZE& size);
    CRect(const POINT& topLeft, const POINT& bottomRight);

    // No normalizing happens here: a rectangle with right < left has a negative width, so (10, 0,
    // 4, 5) gives -6.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division truncates toward zero: (0, 0, 5, 5) gives (2, 2), and (-5, -5, 0, 0) gives
    // (-2, -2).
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

    // A zero or negative extent both count, so (3, 3, 3, 10) and (10, 0, 4, 5) are empty.
    BOOL IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    // Stricter than IsRectEmpty: (5, 5, 5, 5) is empty but not null.
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    BOOL PtInRect(const POINT& point) const;
    BOOL EqualRect(const RECT& other) const;

    void SetRect(int l, int t, int r, int b);
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    // Assigns only the tagRECT part of this object.
    void CopyRect(const RECT& other) { *static_cast<tagRECT*>(this) = other; }

    // Moves each side outward by dx or dy, so the width grows by 2 * dx: (0, 0, 10, 10) with 1, 2
    // becomes (-1, -2, 11, 12).
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(const SIZE& size) { InflateRect(size.cx, size.cy); }
    void InflateRect(const RECT& sides) { InflateRect(sides.left, sides.top, sides.right, sides.bottom); }
    void InflateRect(int l, int t, int r, int b);
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(const SIZE& size) { InflateRect(-size.cx, -size.cy); }
    void DeflateRect(const RECT& sides) { InflateRect(-sides.left, -sides.top, -sides.right, -sides.bottom); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int dx, int dy);
    void OffsetRect(const POINT& delta) { OffsetRect(delta.x, delta.y); }
    void OffsetRect(const SIZE& delta) { OffsetRect(delta.cx, delta.cy); }
    // Keeps the width and height: (5, 5, 15, 10) with MoveToX(0) becomes (0, 5, 10, 10).
    void MoveToX(int x) { OffsetRect(x - left, 0); }
    void MoveToY(int y) { OffsetRect(0, y - top); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Swaps the sides that are out of order.
    void NormalizeRect();

    // The overlap of a and b; empty (all 0) and FALSE when they do not overlap.
    BOOL IntersectRect(const RECT& a, const RECT& b);
    // The smallest rectangle holding both; an empty input is left out; both
    // empty gives all 0 and FALSE.
    BOOL UnionRect(const RECT& a, const RECT& b);

    // An exact coordinate comparison, so two empty rectangles at different places are unequal.
    bool operator==(const RECT& other) const { return EqualRect(other) != FALSE; }
    bool operator!=(const RECT& other) const { return !(*this == other); }
    CRect& operator+=(const POINT& delta);
    CRect& operator-=(const POINT& delta);
    CRect& operator&=(const RECT& other);
    CRect& operator|=(const RECT& other);
    CRect operator+(const POINT& delta) const;
    CRect operator-(const POINT& delta) const;
    CRect operator&(const RECT& other) const;
    CRect operator|(const RECT& other) const;
};
