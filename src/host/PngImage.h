// PNG pictures decoded for the windows: 32-bit pixels in the byte order of
// a 32-bit DIB section (blue, green, red, alpha), rows top-down, alpha not
// premultiplied.
//
// Host-compiled: this header is also included by Winelib code, so it names
// no wchar_t, long or Windows type and no library header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    int32_t width = 0;
    int32_t height = 0;
    // width * height pixels, each 0xAARRGGBB (in memory: B, G, R, A).
    std::vector<uint32_t> pixels;
    // The file carries transparency: an alpha channel or a tRNS chunk.
    bool hasAlpha = false;
};

// Decodes a whole PNG file held in memory, of any colour type and bit
// depth. False, with the reason in error and image left empty, for data that
// is not a complete PNG picture or larger than maxPixels.
[[nodiscard]] bool DecodePng(const uint8_t* data, size_t size, PngImage& image, std::string& error,
                             uint64_t maxPixels = 1u << 24);
