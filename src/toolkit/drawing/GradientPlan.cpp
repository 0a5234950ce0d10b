/*
 * Colour arithmetic for two-colour gradients, with no device involved. WtpMixColors blends per
 * channel and WtpBandColor feeds it a share taken from a position. WtpClipGradient narrows one
 * gradient to a clip and recomputes the colours at its new edges. WtpPlanColorGradient splits a
 * gradient around a middle colour and clips each half through WtpClipGradient.
 */
#include "toolkit/drawing/GradientPlan.h"

#include <algorithm>

namespace {

unsigned MixChannel(unsigned first, unsigned second, float share) {
    const float mixed = share * static_cast<float>(first) + (1.0f - share) * static_cast<float>(second);
    // The clamp to 0 keeps a negative mix (from a share outside 0..1) from wrapping when cast to
    // unsigned. For example, share 0.25 of 200 and 100 gives 50 + 75 = 125.
    return std::min(255u, static_cast<unsigned>(std::max(0.0f, mixed)));
}

// The rectangle's extent along the gradient, at least 1.
float Extent(const RECT& rect, bool horizontal) {
    const LONG extent = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
    // A zero or negative extent becomes 1, so WtpBandColor never divides by zero.
    return static_cast<float>(std::max<LONG>(extent, 1));
}

}  // namespace

COLORREF WtpMixColors(COLORREF first, COLORREF second, float share) {
    return WtpRgb(MixChannel(WtpRed(first), WtpRed(second), share),
                  MixChannel(WtpGreen(first), WtpGreen(second), share),
                  MixChannel(WtpBlue(first), WtpBlue(second), share));
}

COLORREF WtpBandColor(const RECT& rect, COLORREF first, COLORREF second, bool horizontal, int position) {
    const LONG start = horizontal ? rect.left : rect.top;
    // The share runs from 1 at the start edge toward 0. With left 10, width 100 and position 60,
    // the share is 1 - 50/100 = 0.5, an even mix.
    return WtpMixColors(first, second, 1.0f - static_cast<float>(position - start) / Extent(rect, horizontal));
}

bool WtpClipGradient(const RECT& rect, COLORREF first, COLORREF second, bool horizontal, const RECT* clip,
                     WtpGradientPiece& piece) {
    // The piece starts as the whole gradient, which is already the answer when there is no clip.
    piece = WtpGradientPiece{CRect(rect), first, second};
    if (!clip)
        return true;
    // The same rules for both directions: "near" and "far" are left and
    // right edges of a horizontal gradient, top and bottom of a vertical one.
    LONG& nearEdge = horizontal ? piece.rect.left : piece.rect.top;
    LONG& farEdge = horizontal ? piece.rect.right : piece.rect.bottom;
    LONG& crossNear = horizontal ? piece.rect.top : piece.rect.left;
    LONG& crossFar = horizontal ? piece.rect.bottom : piece.rect.right;
    const LONG clipNear = horizontal ? clip->left : clip->top;
    const LONG clipFar = horizontal ? clip->right : clip->bottom;
    // Across the gradient the clip only trims the rectangle, because the colours do not change in
    // that direction.
    crossNear = std::max(crossNear, horizontal ? clip->top : clip->left);
    crossFar = std::min(crossFar, horizontal ? clip->bottom : clip->right);

    const LONG start = nearEdge;
    const LONG end = farEdge;
    if (clipFar <= start || clipNear >= end)
        return false;
    const float length = static_cast<float>(end - start);
    if (clipNear > start) {
        nearEdge = clipNear;
        // The new first colour is the full gradient's colour at clipNear. With start 0, end 100
        // and clipNear 25, the share of first is 75/100 = 0.75.
        piece.first = WtpMixColors(first, second, static_cast<float>(end - clipNear) / length);
    }
    if (clipFar < end) {
        farEdge = clipFar;
        // Likewise at clipFar: with clipFar 60 the far edge gets (100 - 60)/100 = 0.4 of first.
        piece.second = WtpMixColors(first, second, static_cast<float>(end - clipFar) / length);
    }
    return true;
}

int WtpPlanColorGradient(const RECT& rect, COLORREF first, COLORREF second, float factor, bool horizontal,
                         const RECT* clip, WtpGradientPiece (&pieces)[2]) {
    // With exactly 0.5 the middle is an even mix, which a single gradient already passes through,
    // so no split is made.
    if (factor == 0.5f)
        return WtpClipGradient(rect, first, second, horizontal, clip, pieces[0]) ? 1 : 0;
    const COLORREF middle = WtpMixColors(first, second, factor);
    CRect firstPart(rect);
    CRect secondPart(rect);
    // The split point is the far edge minus half the extent rounded down, so an odd extent gives
    // the extra pixel to the first part. For example, left 0 and right 101 split at 51.
    if (horizontal)
        firstPart.right = secondPart.left = rect.right - (rect.right - rect.left) / 2;
    else
        firstPart.bottom = secondPart.top = rect.bottom - (rect.bottom - rect.top) / 2;
    int count = 0;
    if (WtpClipGradient(firstPart, first, middle, horizontal, clip, pieces[count]))
        ++count;
    // Indexing by count puts the second piece in slot 0 when the first was clipped away, so the
    // answered count always covers a packed prefix of pieces.
    if (WtpClipGradient(secondPart, middle, second, horizontal, clip, pieces[count]))
        ++count;
    return count;
}
