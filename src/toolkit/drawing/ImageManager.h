// The image utilities: recognising 32-bit alpha bitmaps and PNG pictures in
// files and resources, loading them, deriving copies (premultiplied,
// mirrored, split, rescaled icons) and blitting them through the system's
// "msimg32.dll" or the toolkit's own fallbacks. They keep no state; the
// library's two blit functions are looked up once per process.
//
// Resource modules and skin libraries can be replaced by the user: every
// header is read only within the resource's size.
#pragma once

#include <windows.h>

#include "framework/Geometry.h"
#include "toolkit/commands/ImageManagerIcons.h"

class CWtpImageManager : public CWtpImageManagerBase {
public:
    // A 32-bit bottom-up section of the size; bits receives its pixels.
    static HBITMAP Create32BitDIBSection(HDC dc, int width, int height, LPBYTE* bits = nullptr);

    static BOOL IsAlphaBitmapFile(LPCWSTR path);
    static BOOL IsPngFile(LPCWSTR path);
    static BOOL IsPngResource(HMODULE module, LPCWSTR name);
    static BOOL IsAlphaBitmapResource(HMODULE module, LPCWSTR name);

    // A section from a 32-bit RT_BITMAP resource whose pixels lie within it.
    static HBITMAP LoadAlphaBitmap(HMODULE module, LPCWSTR name);
    // A "PNG" resource, else a bitmap resource; alpha tells whether the
    // picture carries per-pixel alpha.
    static HBITMAP LoadBitmapResource(HMODULE module, LPCWSTR name, BOOL* alpha = nullptr);
    // From the application's resource module.
    static HBITMAP LoadBitmap(LPCWSTR name, BOOL* alpha = nullptr);
    static HBITMAP LoadBitmapFile(LPCWSTR path, BOOL* alpha = nullptr);

    // The pixels of a 32-bit bitmap and a 52-byte description block, both
    // allocated with malloc for the caller to free. FALSE, nothing
    // allocated, for any other bitmap.
    static BOOL GetBitmapBits(HDC dc, HBITMAP bitmap, PBITMAPINFO& info, LPBYTE& bits, UINT& size);
    // New 32-bit sections, or null for a bitmap of another depth.
    static HBITMAP CopyAlphaBitmap(HBITMAP bitmap);
    static HBITMAP MirrorBitmap(HBITMAP bitmap);
    // usesAlpha, when given, must be cleared by the caller.
    static HBITMAP PreMultiplyAlphaBitmap(HBITMAP bitmap, BOOL* usesAlpha = nullptr);
    // count parts of equal width; FALSE when the width is no multiple of count.
    static BOOL SplitBitmap(HBITMAP bitmap, int count, HBITMAP* parts);

    static CSize GetIconSize(HICON icon);
    // Null for a new width of 0; a copy for the same width.
    static HICON ScaleIcon(HICON icon, int width, int height, int newWidth);
    static COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y);

    // A premultiplied source over the destination.
    static BOOL AlphaBlend(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect);
    static BOOL TransparentBlt(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect,
                               COLORREF transparent);
    // A source size of 0 x 0 means the destination's.
    static BOOL AlphaBlendBitmap(HDC dest, HBITMAP bitmap, int x, int y, int width, int height, int sourceX = 0,
                                 int sourceY = 0, int sourceWidth = 0, int sourceHeight = 0);

private:
    static BOOL OwnAlphaBlend(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect);
    static BOOL OwnTransparentBlt(HDC dest, const CRect& destRect, HDC source, const CRect& sourceRect,
                                  COLORREF transparent);
};
