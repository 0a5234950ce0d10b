// The colours of the toolkit's two-colour gradients, worked out without a
// device: the per-pixel colour of the banded fill that stands in where the
// system gradient cannot draw, and the pieces a clipped or three-colour
// gradient is drawn as. The drawing helpers hand the pieces to GDI.
#pragma once

#include "framework/Geometry.h"
#include "toolkit/common/PaintManagerColor.h"

// Per channel trunc(share x first + (1 - share) x second), capped at 255.
COLORREF WtpMixColors(COLORREF first, COLORREF second, float share);

// The colour of the banded fill's column (horizontal) or row at position:
// the first colour at the rectangle's left (top) edge, moving toward the
// second across the rectangle's width (height, at least 1).
COLORREF WtpBandColor(const RECT& rect, COLORREF first, COLORREF second, bool horizontal, int position);

// One gradient drawn from first (left or top edge) to second.
struct WtpGradientPiece {
    CRect rect;
    COLORREF first = 0;
    COLORREF second = 0;
};

// The part of the gradient over rect that lies under clip (all of it when
// clip is null), with the colours the full gradient has at the part's
// edges. False when the clip misses the rectangle along the gradient.
bool WtpClipGradient(const RECT& rect, COLORREF first, COLORREF second, bool horizontal, const RECT* clip,
                     WtpGradientPiece& piece);

// A gradient whose middle colour holds factor of the first colour: with
// 0.5 one piece, otherwise two, split so that the first piece gets the
// larger half, each clipped. Answers the number of pieces to draw.
int WtpPlanColorGradient(const RECT& rect, COLORREF first, COLORREF second, float factor, bool horizontal,
                         const RECT* clip, WtpGradientPiece (&pieces)[2]);
