// libFuzzer target for PNG decoding: pictures come from resource modules
// and skin files a user can replace. A picture is either refused or comes
// out whole: as many pixels as its size says, never more than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/PngImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small limit keeps each run fast; the size check is the same.
    constexpr uint64_t kMaxPixels = 1u << 16;
    PngImage image;
    std::string error;
    if (DecodePng(data, size, image, error, kMaxPixels)) {
        const uint64_t count = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
        if (image.width <= 0 || image.height <= 0 || count > kMaxPixels || image.pixels.size() != count)
            std::abort();
    } else if (!image.pixels.empty() || error.empty()) {
        std::abort();
    }
    return 0;
}
