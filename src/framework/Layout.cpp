// The bar layout of a window: RepositionBars asks each bar for its room
// (WM_SIZEPARENT) and gives the rest to one client window.
#include "framework/CWnd.h"

// Moves window to rect, which is in its parent's client coordinates. With a layout the move joins
// the deferred batch; without one the window moves at once.
void AfxRepositionWindow(AFX_SIZEPARENTPARAMS* layout, HWND window, const RECT* rect)
{
    // A layout with a null handle (a query, or a failed deferral) moves nothing.
    if (!window || !rect || (layout && !layout->hDWP))
        return;
    RECT old;
    ::GetWindowRect(window, &old);
    // GetWindowRect gives screen coordinates. Mapping both corners to the parent makes them
    // comparable with rect, so a window already in place is skipped.
    MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&old), 2);
    if (EqualRect(&old, rect))
        return;
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (layout)
        layout->hDWP = DeferWindowPos(layout->hDWP, window, nullptr, rect->left, rect->top, width, height,
                                      SWP_NOACTIVATE | SWP_NOZORDER);
    else
        ::MoveWindow(window, rect->left, rect->top, width, height, TRUE);
}

void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT flags, RECT* rectParam,
                          const RECT* rectClient, BOOL stretch)
{
    // A query is when the flags, ignoring reposNoPosLeftOver, equal reposQuery.
    const bool query = (flags & ~reposNoPosLeftOver) == reposQuery;
    AFX_SIZEPARENTPARAMS layout{};
    layout.bStretch = stretch;
    if (rectClient)
        layout.rect = *rectClient;
    else
        ::GetClientRect(m_hWnd, &layout.rect);
    // A query passes no deferred-position handle, so no bar moves.
    if (!query)
        layout.hDWP = BeginDeferWindowPos(8);

    HWND leftOver = nullptr;
    for (HWND child = GetTopWindow(m_hWnd); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
        // The left-over ID is tested first, so that window never gets WM_SIZEPARENT, even if its
        // ID lies in the bar range.
        if (id == nIDLeftOver)
            leftOver = child;
        else if (id >= nIDFirst && id <= nIDLast)
            ::SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
    }

    if (query) {
        if (!rectParam)
            return;
        // Without stretch, the answer is layout.sizeTotal placed at the origin.
        if (stretch)
            *rectParam = layout.rect;
        else
            *rectParam = RECT{0, 0, layout.sizeTotal.cx, layout.sizeTotal.cy};
        return;
    }
    // reposExtra insets each side by rectParam's fields: a client area of (0, 0, 400, 300) with
    // (10, 20, 10, 20) becomes (10, 20, 390, 280).
    if ((flags & reposExtra) && rectParam) {
        layout.rect.left += rectParam->left;
        layout.rect.top += rectParam->top;
        layout.rect.right -= rectParam->right;
        layout.rect.bottom -= rectParam->bottom;
    }
    // The left-over window takes whatever layout.rect holds after the WM_SIZEPARENT replies and
    // the insets; reposNoPosLeftOver keeps it where it is.
    if (leftOver && !(flags & reposNoPosLeftOver))
        AfxRepositionWindow(&layout, leftOver, &layout.rect);
    // A failed deferral has already freed the handle.
    if (layout.hDWP)
        EndDeferWindowPos(layout.hDWP);
}
