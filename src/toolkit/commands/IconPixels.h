// The pixel work of the derived icon images (faded, shadow, generated
// disabled) over 32-bit pixels: in memory blue, green, red, alpha. The
// image manager reads an image's pixels out, runs one of these over the
// opaque ones and builds the derived image from the result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/FrameworkTypes.h"

// Colours are 0x00BBGGRR; this one means "not given".
constexpr uint32_t kWtpIconColorDefault = 0xFFFFFFFFu;

// Per channel 255 x factor + (1 - factor) x v, truncated.
uint32_t WtpLightenColor(uint32_t color, double factor);
// 30 % white over the pixel; alphaImage uses the alpha images' arithmetic
// (76.5 + 0.7 x v), plain icons WtpLightenColor with 0.3. Alpha stays.
uint32_t WtpFadePixel(uint32_t pixel, bool alphaImage);
// The shadow colour from the colour manager's colour: each channel x 0.75.
uint32_t WtpShadowColor(uint32_t color31);
// The pixel in the shadow colour, its alpha kept.
uint32_t WtpShadowPixel(uint32_t pixel, uint32_t shadowColor);
// Grey by luminance (or between dark and light when both are given);
// alpha divided by the disabled alpha factor.
uint32_t WtpDisablePixel(uint32_t pixel, uint32_t light, uint32_t dark);

// The toolkit's disabled brightness and alpha factors.
extern double g_dWtpDisabledBrightnessFactor;
extern double g_dWtpDisabledAlphaFactor;
