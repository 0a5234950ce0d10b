// Compares DIB pixels (0x00RRGGBB) channel by channel, for pictures that
// the system and the toolkit may round differently.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "winelib/DibCanvas.h"

inline bool PixelsNear(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(difference) > tolerance)
            return false;
    }
    return true;
}

// The number of pixels of the two canvases' width x height areas that
// differ by more than tolerance in some channel.
inline int CountFarPixels(const DibCanvas& a, const DibCanvas& b, int width, int height, int tolerance) {
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            differing += PixelsNear(a.Pixel(x, y), b.Pixel(x, y), tolerance) ? 0 : 1;
    return differing;
}
