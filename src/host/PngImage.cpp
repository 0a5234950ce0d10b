/*
 * Decodes an in-memory PNG with libpng's simplified API in two steps. The first reads the header
 * so the size can be checked before any pixel memory is allocated. The second decodes into BGRA
 * words that are handed over in a PngImage.
 */
#include "host/PngImage.h"

#include <png.h>

bool DecodePng(const uint8_t* data, size_t size, PngImage& image, std::string& error,
               uint64_t maxPixels) {
    // Reset first, so every failure return leaves the image empty.
    image = PngImage{};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        error = png.message;
        return false;
    }
    // The product is taken in 64 bits so that large dimensions cannot wrap. With the default limit
    // of 1 << 24 (16,777,216), 4096 x 4096 passes and 4097 x 4096 fails.
    const uint64_t pixelCount = static_cast<uint64_t>(png.width) * png.height;
    if (pixelCount == 0 || pixelCount > maxPixels) {
        png_image_free(&png);
        error = "picture of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                " pixels is too large";
        return false;
    }
    // Read before the format is replaced with BGRA, which always has an alpha byte, so this
    // records what the file itself carries.
    const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(pixelCount);
    // A row stride of 0 lets libpng use width * 4 bytes per row, top-down, matching the vector of
    // one word per pixel.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int32_t>(png.width);
    image.height = static_cast<int32_t>(png.height);
    image.hasAlpha = hasAlpha;
    image.pixels = std::move(pixels);
    return true;
}
