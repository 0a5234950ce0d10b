/*
 * Makes an icon by adding the bitmap to a one-image list, masked on the bitmap's top-left colour,
 * and then taking the icon back out. The list is destroyed on every path after it has been
 * created.
 */
#include "toolkit/drawing/BitmapIconMaker.h"

#include <commctrl.h>

#include "toolkit/drawing/DrawScopes.h"

COLORREF CWtpBitmapIconMaker::CornerColor() const {
    if (!m_hBitmap || ::GetObjectType(m_hBitmap) != OBJ_BITMAP)
        return CLR_INVALID;
    CWtpCompatibleDC dc(nullptr, m_hBitmap);
    return ::GetPixel(dc, 0, 0);
}

HICON CWtpBitmapIconMaker::MakeIcon() const {
    BITMAP info{};
    if (!m_hBitmap || !::GetObjectW(m_hBitmap, sizeof info, &info) || info.bmWidth == 0 || info.bmHeight == 0)
        return nullptr;
    const COLORREF transparent = CornerColor();
    HIMAGELIST list = ::ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR24 | ILC_MASK, 0, 1);
    if (!list)
        return nullptr;
    HICON icon = nullptr;
    // A negative index means the image was not added, and the icon stays null.
    if (::ImageList_AddMasked(list, m_hBitmap, transparent) >= 0)
        icon = ::ImageList_GetIcon(list, 0, ILD_NORMAL);
    ::ImageList_Destroy(list);
    return icon;
}
