// A skin's images: one bitmap cut into cells stacked vertically, loaded from
// a skin folder's file or a skin module's resource, and the per-class cache
// of them by name. Skins can be replaced by users, so a picture too large to
// draw counts as missing.
#pragma once

#include <windows.h>

#include "framework/CMapTypes.h"
#include "framework/Geometry.h"

class CWtpSkinManagerResourceFile;

// Bitmap resources of a skin module (the skin drawing's format table reads
// them); PNG resources are decoded without it.
class CWtpSkinBitmapSource {
public:
    virtual ~CWtpSkinBitmapSource() = default;
    // A bitmap of the resource, or null; alpha says whether it has 32 bits.
    virtual HBITMAP LoadBitmapResource(HMODULE module, LPCWSTR name, BOOL* alpha) = 0;
};

// The source bitmap resources are read through; none until one is set.
void WtpSetSkinBitmapSource(CWtpSkinBitmapSource* source);

class CWtpSkinImage {
public:
    CWtpSkinImage() = default;
    virtual ~CWtpSkinImage();
    CWtpSkinImage(const CWtpSkinImage&) = delete;
    CWtpSkinImage& operator=(const CWtpSkinImage&) = delete;

    // With preMultiply, an alpha picture is held premultiplied and is alpha
    // only when its pixels use it.
    BOOL LoadFile(LPCWSTR path, BOOL preMultiply);
    BOOL LoadFromResource(HMODULE module, LPCWSTR name, BOOL preMultiply);

    SIZE GetExtent() const;
    int GetWidth() const { return GetExtent().cx; }
    int GetHeight() const { return GetExtent().cy; }
    BOOL IsAlphaImage() const { return m_bAlpha; }
    HBITMAP GetBitmap() const { return m_hBitmap; }
    // Cell index (from 0) of count cells stacked vertically; empty for a
    // cell that does not exist.
    CRect GetSource(int index, int count) const;

    BOOL m_bMirror = TRUE;
    HBITMAP m_hBitmap = nullptr;
    BOOL m_bAlpha = FALSE;
    BOOL m_bFiltered = FALSE;
    BOOL m_bMirrored = FALSE;

private:
    BOOL Take(HBITMAP bitmap, BOOL alpha, BOOL preMultiply);
};

// The images of one skin class by name (as given, case kept), owning them.
class CWtpSkinImages {
public:
    CWtpSkinImages() : m_images(10) {}
    ~CWtpSkinImages() { RemoveAll(); }
    CWtpSkinImages(const CWtpSkinImages&) = delete;
    CWtpSkinImages& operator=(const CWtpSkinImages&) = delete;

    // A loaded image is kept; a failed load is tried again next time.
    CWtpSkinImage* GetImage(CWtpSkinManagerResourceFile* reader, LPCWSTR name, BOOL preMultiply);
    // 0 x 0 when the image is missing.
    SIZE GetImageSize(CWtpSkinManagerResourceFile* reader, LPCWSTR name, BOOL preMultiply);
    void RemoveAll();

private:
    CMapStringToPtr m_images;
};
