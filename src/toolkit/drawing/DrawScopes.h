// Objects that change a device context for the length of a block and put
// it back when they go: an object selected into it, or an off-screen
// bitmap that the block draws into and that is copied to the target at the
// end. None is copied. The selections answer handles, so each scope keeps
// the handle it replaced and selects it back.
#pragma once

#include <windows.h>

#include "framework/CDC.h"
#include "framework/Geometry.h"

// An off-screen copy of the target as large as the rectangle's right and
// bottom edges, so the block draws in the target's own coordinates; only
// the rectangle is copied back.
class CWtpBufferDC : public CDC {
public:
    CWtpBufferDC(HDC target, const CRect& rect);
    // The paint rectangle of a paint DC, with the clip region set to it.
    explicit CWtpBufferDC(CPaintDC& paintDC);
    ~CWtpBufferDC() override;

    // Nothing is copied to the target at the end.
    void Discard() { m_hTarget = nullptr; }
    CBitmap& GetBitmap() { return m_bitmap; }

private:
    void Create(int width, int height);

    HDC m_hTarget;
    CRect m_rect;
    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
};

// An off-screen bitmap of the rectangle's size whose viewport is moved so
// the block draws in target coordinates.
class CWtpBufferDCEx : public CDC {
public:
    CWtpBufferDCEx(HDC target, const CRect& rect);
    ~CWtpBufferDCEx() override;

private:
    HDC m_hTarget;
    CRect m_rect;
    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
};

// A memory DC compatible with dc (the screen when null) with a bitmap selected.
class CWtpCompatibleDC : public CDC {
public:
    CWtpCompatibleDC(CDC* dc, CBitmap* bitmap);
    CWtpCompatibleDC(CDC* dc, HBITMAP bitmap);
    ~CWtpCompatibleDC() override;

private:
    HGDIOBJ m_hOldBitmap = nullptr;
};

class CWtpBitmapDC {
public:
    CWtpBitmapDC(CDC* dc, CBitmap* bitmap);
    virtual ~CWtpBitmapDC();
    CWtpBitmapDC(const CWtpBitmapDC&) = delete;
    CWtpBitmapDC& operator=(const CWtpBitmapDC&) = delete;

private:
    HDC m_hDC;
    HGDIOBJ m_hOldBitmap;
};

class CWtpFontDC {
public:
    explicit CWtpFontDC(CDC* dc, CFont* font = nullptr);
    virtual ~CWtpFontDC();
    CWtpFontDC(const CWtpFontDC&) = delete;
    CWtpFontDC& operator=(const CWtpFontDC&) = delete;

    // The font selected before the first call is the one put back.
    void SetFont(CFont* font);

private:
    CDC* m_pDC;
    HGDIOBJ m_hOldFont = nullptr;
};

// A solid pen of width 1 in a colour, selected for the block and deleted after it.
class CWtpPenDC {
public:
    CWtpPenDC(HDC dc, COLORREF colour);
    virtual ~CWtpPenDC();
    CWtpPenDC(const CWtpPenDC&) = delete;
    CWtpPenDC& operator=(const CWtpPenDC&) = delete;

private:
    HDC m_hDC;
    CPen m_pen;
    HGDIOBJ m_hOldPen;
};

// A solid brush in a colour, selected for the block and deleted after it.
class CWtpBrushDC {
public:
    CWtpBrushDC(HDC dc, COLORREF colour);
    virtual ~CWtpBrushDC();
    CWtpBrushDC(const CWtpBrushDC&) = delete;
    CWtpBrushDC& operator=(const CWtpBrushDC&) = delete;

private:
    HDC m_hDC;
    CBrush m_brush;
    HGDIOBJ m_hOldBrush;
};
