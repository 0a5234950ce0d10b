/*
 * Table cases for CRect, CPoint and CSize. Each builds values, applies an operation and returns
 * either the rectangle as left,top,right,bottom through Text, or flags and sizes as numbers.
 */
#include "cases/CaseTables.h"
#include "framework/Geometry.h"

namespace {

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

const TableCase kCases[] = {
    {"default rectangle is all zero", [] { return Text(CRect()) + " " + std::to_string(CRect().IsRectNull()); },
     "0,0,0,0 1"},
    {"size and centre",
     [] {
         const CRect r(10, 20, 50, 40);
         // Width is 50-10=40 and height is 40-20=20. The centre is ((10+50)/2, (20+40)/2) =
         // (30,30).
         return std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + " " + std::to_string(r.CenterPoint().x) +
                "," + std::to_string(r.CenterPoint().y);
     },
     "40x20 30,30"},
    {"PtInRect excludes right and bottom",
     [] {
         const CRect r(0, 0, 10, 10);
         // Right and bottom are exclusive, so (9,9) is inside while (10,5) and (5,10) are not.
         return std::to_string(r.PtInRect(CPoint(0, 0))) + std::to_string(r.PtInRect(CPoint(9, 9))) +
                std::to_string(r.PtInRect(CPoint(10, 5))) + std::to_string(r.PtInRect(CPoint(5, 10)));
     },
     "1100"},
    {"inflate and deflate by sides",
     [] {
         CRect r(10, 10, 20, 20);
         // Inflating by 1,2,3,4 on left, top, right and bottom gives 9,8,23,24. Deflating by 1 per
         // side then gives 10,9,22,23.
         r.InflateRect(1, 2, 3, 4);
         r.DeflateRect(CRect(1, 1, 1, 1));
         return Text(r);
     },
     "10,9,22,23"},
    {"offset and move",
     [] {
         CRect r(0, 0, 5, 5);
         // Offsetting by (2,3) gives 2,3,7,8. MoveToX(10) keeps the width of 5, giving 10,3,15,8.
         r.OffsetRect(CPoint(2, 3));
         r.MoveToX(10);
         return Text(r);
     },
     "10,3,15,8"},
    {"normalise swaps reversed sides", [] {
         CRect r(10, 10, 0, 0);
         // Swapping makes left 0 less than right 10 and top 0 less than bottom 10.
         r.NormalizeRect();
         return Text(r);
     },
     "0,0,10,10"},
    {"intersection", [] { return Text(CRect(0, 0, 10, 10) & CRect(5, 5, 20, 20)); }, "5,5,10,10"},
    {"touching rectangles do not intersect",
     [] {
         CRect r;
         // Sharing only the edge x=10 is no overlap, and the failed intersection leaves r all
         // zero.
         const BOOL overlap = r.IntersectRect(CRect(0, 0, 10, 10), CRect(10, 0, 20, 10));
         return std::to_string(overlap) + " " + Text(r);
     },
     "0 0,0,0,0"},
    {"union leaves out an empty rectangle", [] { return Text(CRect(1, 1, 2, 2) | CRect(5, 5, 5, 9)); }, "1,1,2,2"},
    {"union", [] { return Text(CRect(0, 0, 1, 1) | CRect(5, 6, 7, 8)); }, "0,0,7,8"},
    {"empty when width is not positive", [] { return std::to_string(CRect(5, 0, 5, 10).IsRectEmpty()); }, "1"},
    {"point arithmetic",
     [] {
         CPoint p(1, 2);
         p += CSize(10, 20);
         // (11,22) minus (1,1) is the size (10,21).
         const CSize d = p - CPoint(1, 1);
         return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(d.cx) + "," +
                std::to_string(d.cy);
     },
     "11,22 10,21"},
    {"rectangle from point and size", [] { return Text(CRect(CPoint(2, 3), CSize(4, 5))); }, "2,3,6,8"},
};

} // namespace

const CaseTable kGeometryTable = MakeTable("Geometry", kCases);
