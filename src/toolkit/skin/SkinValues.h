// The values a skin's properties carry, without Win32 types: colours are
// 32-bit 0x00BBGGRR values, rectangles and points 32-bit fields, fonts the
// 92-byte logical-font record the system reads.
#pragma once

#include <cstdint>

struct WtpSkinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct WtpSkinPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Laid out as the system's wide logical font.
struct WtpSkinLogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char16_t faceName[32] = {};
};
static_assert(sizeof(WtpSkinLogFont) == 92);

// What a font line needs of the screen.
class CWtpSkinScreenPort {
public:
    virtual ~CWtpSkinScreenPort() = default;
    // LOGPIXELSY of the screen.
    virtual int GetPixelsPerInchY() = 0;
    // The text character set of the screen.
    virtual uint8_t GetCharset() = 0;
};

// a * b / c rounded half away from zero, as the system rounds; -1 for a zero
// divisor or a result beyond 32 bits.
int WtpMulDiv(int a, int b, int c);
