/*
 * Works on flat arrays of 32-bit pixels, row after row: mirroring rows, premultiplying colour by
 * alpha, cutting an image into equal-width strips and compositing a premultiplied source over a
 * destination. Each function writes only into target buffers that the caller sizes, and none
 * allocates.
 */
#include "toolkit/drawing/AlphaPixels.h"

#include <algorithm>

namespace {

constexpr uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

// Shifts 0, 8 and 16 pick blue, green and red; shift 24 picks alpha.
constexpr uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// The pixel at column x of row, read mirrored when asked.
uint32_t ReadAt(const uint32_t* row, int width, int x, bool mirrored) { return row[mirrored ? width - 1 - x : x]; }

}  // namespace

void WtpMirrorPixels(const uint32_t* source, uint32_t* target, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = source + static_cast<size_t>(y) * width;
        std::reverse_copy(row, row + width, target + static_cast<size_t>(y) * width);
    }
}

void WtpPremultiplyPixels(const uint32_t* source, uint32_t* target, size_t count, bool* usesAlpha) {
    bool seenTransparent = false;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pixel = source[i];
        const uint32_t alpha = Alpha(pixel);
        if (usesAlpha) {
            // A transparent pixel only arms the flag; an opaque pixel that comes after it sets the
            // flag. An image of only 0 and 255 alphas therefore counts as using alpha only when an
            // opaque pixel follows a transparent one.
            if (alpha == 0)
                seenTransparent = true;
            else if (alpha != 255 || seenTransparent)
                *usesAlpha = true;
        }
        uint32_t result = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8)
            result |= (Channel(pixel, shift) * alpha / 255) << shift;
        target[i] = result;
    }
    // The copy comes only after the whole scan, because any later pixel could still set the flag.
    if (usesAlpha && !*usesAlpha)
        std::copy(source, source + count, target);
}

bool WtpSplitPixels(const uint32_t* source, int width, int height, int count, uint32_t* const* parts) {
    if (count <= 0 || width % count != 0)
        return false;
    const int partWidth = width / count;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = source + static_cast<size_t>(y) * width;
        for (int part = 0; part < count; ++part)
            std::copy(row + part * partWidth, row + (part + 1) * partWidth,
                      parts[part] + static_cast<size_t>(y) * partWidth);
    }
    return true;
}

void WtpBlendPixels(const uint32_t* source, bool sourceMirrored, const uint32_t* destination,
                    bool destinationMirrored, uint32_t* result, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const size_t rowStart = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const uint32_t s = ReadAt(source + rowStart, width, x, sourceMirrored);
            const uint32_t d = ReadAt(destination + rowStart, width, x, destinationMirrored);
            const uint32_t keep = 255 - Alpha(s);
            uint32_t blended = 0;
            for (int shift = 0; shift < 32; shift += 8)
                blended |= std::min<uint32_t>(255, Channel(s, shift) + Channel(d, shift) * keep / 255) << shift;
            result[rowStart + x] = blended;
        }
    }
}
