// The off-screen DC of the basic controls: the caller draws at (0, 0) to
// (width, height) of the rectangle (the target's clip box when the
// rectangle is empty), optionally over a gradient background, and the
// picture goes to the rectangle on the target when the object goes.
#pragma once

#include <windows.h>

#include "framework/CDC.h"
#include "framework/Geometry.h"
#include "toolkit/common/PaintManagerColor.h"

class CWtMemDC : public CDC {
public:
    // A background whose second colour is unset leaves the new bitmap as it
    // comes; without a target nothing is made.
    CWtMemDC(CDC* target, const CRect& rect, CWtpPaintManagerColorGradient background = {}, BOOL horizontal = FALSE);
    ~CWtMemDC() override;

    BOOL IsValid() const { return m_bValid; }
    const CRect& GetRect() const { return m_rect; }

private:
    CDC* m_pTarget;
    CRect m_rect;
    CBitmap m_bitmap;
    HGDIOBJ m_hOldBitmap = nullptr;
    BOOL m_bValid = FALSE;
};
