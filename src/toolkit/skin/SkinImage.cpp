/*
 * Turns skin pictures into GDI bitmaps that it holds, and keeps them by name. Each successful read
 * ends in Take, which checks the size, optionally premultiplies and swaps the result in. A read
 * can come from a file, from a PNG resource, or from a bitmap resource read through the source set
 * by WtpSetSkinBitmapSource. CWtpSkinImages asks the skin reader for an image the first time a
 * name is requested, and owns every image it caches until RemoveAll or its destructor runs.
 */
#include "toolkit/skin/SkinImage.h"

#include "toolkit/drawing/GraphicBitmapPng.h"
#include "toolkit/drawing/ImageManager.h"
#include "toolkit/skin/SkinResourceFile.h"

namespace {

// Larger pictures are no skin part: they would only cost memory to draw.
constexpr LONG kMaxSide = 16384;
// This is 2^24 pixels, so a 4096 x 4096 picture passes exactly, while a 16384 x 16384 one fails
// here even though each of its sides is allowed.
constexpr int64_t kMaxPixels = int64_t{1} << 24;

// Null until WtpSetSkinBitmapSource is called, so non-PNG resources fail to load before then.
CWtpSkinBitmapSource* g_pBitmapSource = nullptr;

// LPCWSTR and char16_t are both 16-bit units on Windows, so the same text is viewed without
// copying.
const char16_t* Text(LPCWSTR text)
{
    return reinterpret_cast<const char16_t*>(text);
}

} // namespace

void WtpSetSkinBitmapSource(CWtpSkinBitmapSource* source)
{
    g_pBitmapSource = source;
}

CWtpSkinImage::~CWtpSkinImage()
{
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
}

// Owns bitmap from the call on and deletes it whenever it is rejected. On failure the image keeps
// any bitmap it already held.
BOOL CWtpSkinImage::Take(HBITMAP bitmap, BOOL alpha, BOOL preMultiply)
{
    if (!bitmap)
        return FALSE;
    BITMAP info{};
    if (!::GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0
        || info.bmWidth > kMaxSide || info.bmHeight > kMaxSide
        || int64_t{info.bmWidth} * info.bmHeight > kMaxPixels) {
        ::DeleteObject(bitmap);
        return FALSE;
    }
    if (alpha && preMultiply) {
        BOOL usesAlpha = FALSE;
        // The original is deleted right after, so only the premultiplied copy survives. usesAlpha
        // then replaces alpha, so a 32-bit picture whose pixels do not use alpha is held as not
        // alpha.
        HBITMAP premultiplied = CWtpImageManager::PreMultiplyAlphaBitmap(bitmap, &usesAlpha);
        ::DeleteObject(bitmap);
        if (!premultiplied)
            return FALSE;
        bitmap = premultiplied;
        alpha = usesAlpha;
    }
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
    m_hBitmap = bitmap;
    m_bAlpha = alpha ? TRUE : FALSE;
    return TRUE;
}

BOOL CWtpSkinImage::LoadFile(LPCWSTR path, BOOL preMultiply)
{
    BOOL alpha = FALSE;
    HBITMAP bitmap = CWtpImageManager::LoadBitmapFile(path, &alpha);
    return Take(bitmap, alpha, preMultiply);
}

BOOL CWtpSkinImage::LoadFromResource(HMODULE module, LPCWSTR name, BOOL preMultiply)
{
    if (!module)
        return FALSE;
    if (CWtpImageManager::IsPngResource(module, name)) {
        CWtpGraphicBitmapPng png;
        if (!png.LoadFromResource(module, ::FindResourceW(module, name, L"PNG")))
            return FALSE;
        // The flag is read before Detach, and the detached handle then goes to Take, which keeps
        // or deletes it.
        const BOOL alpha = png.m_bAlpha;
        return Take(static_cast<HBITMAP>(png.Detach()), alpha, preMultiply);
    }
    if (!g_pBitmapSource)
        return FALSE;
    BOOL alpha = FALSE;
    HBITMAP bitmap = g_pBitmapSource->LoadBitmapResource(module, name, &alpha);
    return Take(bitmap, alpha, preMultiply);
}

SIZE CWtpSkinImage::GetExtent() const
{
    BITMAP info{};
    if (!m_hBitmap || !::GetObjectW(m_hBitmap, sizeof info, &info))
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

CRect CWtpSkinImage::GetSource(int index, int count) const
{
    if (count < 1 || index < 0 || index >= count)
        return CRect(0, 0, 0, 0);
    const SIZE extent = GetExtent();
    // Integer division drops leftover rows. A 100-pixel-high image in 3 cells gives 33-pixel
    // cells, so cell 2 covers rows 66 to 99 and the last row is never used.
    const int cellHeight = extent.cy / count;
    return CRect(0, index * cellHeight, extent.cx, (index + 1) * cellHeight);
}

CWtpSkinImage* CWtpSkinImages::GetImage(CWtpSkinManagerResourceFile* reader, LPCWSTR name, BOOL preMultiply)
{
    if (!reader || !name)
        return nullptr;
    void* cached = nullptr;
    // A hit returns the image first loaded under this name whatever preMultiply is now, so the
    // mode of the first successful load sticks. Failed loads are not stored, so they are retried.
    if (m_images.Lookup(Text(name), cached))
        return static_cast<CWtpSkinImage*>(cached);
    CWtpSkinImage* image = reader->LoadSkinImage(CString(Text(name)), preMultiply != FALSE);
    if (image)
        m_images.SetAt(Text(name), image);
    return image;
}

SIZE CWtpSkinImages::GetImageSize(CWtpSkinManagerResourceFile* reader, LPCWSTR name, BOOL preMultiply)
{
    CWtpSkinImage* image = GetImage(reader, name, preMultiply);
    return image ? image->GetExtent() : SIZE{0, 0};
}

void CWtpSkinImages::RemoveAll()
{
    POSITION position = m_images.GetStartPosition();
    while (position) {
        CString name;
        void* image = nullptr;
        m_images.GetNextAssoc(position, name, image);
        delete static_cast<CWtpSkinImage*>(image);
    }
    m_images.RemoveAll();
}
