// Turns a bitmap into an icon whose transparent colour is the bitmap's
// top-left pixel.
#pragma once

#include <windows.h>

class CWtpBitmapIconMaker {
public:
    // The bitmap stays the caller's.
    explicit CWtpBitmapIconMaker(HBITMAP bitmap) : m_hBitmap(bitmap) {}

    // The colour of pixel (0, 0); CLR_INVALID when the handle is no bitmap.
    COLORREF CornerColor() const;
    // A new icon the caller owns, or null for no bitmap or one of no size.
    HICON MakeIcon() const;

private:
    HBITMAP m_hBitmap;
};
