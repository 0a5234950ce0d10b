/*
 * Colour arithmetic for the derived icon images: each function takes one pixel or colour and
 * returns a new one, and the image code applies it to every pixel it changes. Channel and
 * WithChannels split a value into bytes and rebuild it, and SwapRedBlue moves a colour into pixel
 * layout. The two globals are read on each call of WtpDisablePixel, so changing them affects
 * disabled images generated afterwards.
 */
#include "toolkit/commands/IconPixels.h"

#include <cmath>

double g_dWtpDisabledBrightnessFactor = 0.5;
double g_dWtpDisabledAlphaFactor = 1.0;

namespace {

// Pixels and colours keep red in the low byte of a colour but blue in the
// low byte of a pixel.
int Channel(uint32_t value, int index) { return static_cast<int>((value >> (8 * index)) & 0xFF); }

// Only the alpha byte of alphaFrom survives; callers pass 0 to drop it. The channel ints go in
// unmasked, so each must already lie in 0..255.
uint32_t WithChannels(uint32_t alphaFrom, int low, int middle, int high)
{
    return (alphaFrom & 0xFF000000u) | static_cast<uint32_t>(low) | (static_cast<uint32_t>(middle) << 8) |
           (static_cast<uint32_t>(high) << 16);
}

// Exchanges byte 0 and byte 2, turning a 0x00BBGGRR colour into pixel order and back, with the
// alpha byte kept.
uint32_t SwapRedBlue(uint32_t value)
{
    return WithChannels(value, Channel(value, 2), Channel(value, 1), Channel(value, 0));
}

} // namespace

uint32_t WtpLightenColor(uint32_t color, double factor)
{
    // With factor 0.3 and v = 100 the result is 76.5 + 70 = 146.5, truncated to 146; v = 255 stays
    // 255.
    auto lighten = [&](int v) { return static_cast<int>(255 * factor + (1 - factor) * v); };
    return WithChannels(color, lighten(Channel(color, 0)), lighten(Channel(color, 1)), lighten(Channel(color, 2)));
}

uint32_t WtpFadePixel(uint32_t pixel, bool alphaImage)
{
    if (!alphaImage)
        return WtpLightenColor(pixel, 0.3);
    // The same blend as WtpLightenColor with 0.3, computed in long double; v = 0 gives 76 and v =
    // 255 gives 255. Every channel is treated alike, so the byte order does not matter here.
    auto fade = [](int v) { return static_cast<int>(76.5L + static_cast<long double>(0.7) * v); };
    return WithChannels(pixel, fade(Channel(pixel, 0)), fade(Channel(pixel, 1)), fade(Channel(pixel, 2)));
}

uint32_t WtpShadowColor(uint32_t color31)
{
    // For a channel of 200 the result is 150; alpha is cleared and the colour stays red-low.
    auto darken = [](int v) { return static_cast<int>(v * 0.75); };
    return WithChannels(0, darken(Channel(color31, 0)), darken(Channel(color31, 1)), darken(Channel(color31, 2)));
}

uint32_t WtpShadowPixel(uint32_t pixel, uint32_t shadowColor)
{
    // The colour is swapped into blue-low pixel order before its alpha is replaced by the pixel's.
    return (pixel & 0xFF000000u) | (SwapRedBlue(shadowColor) & 0x00FFFFFFu);
}

uint32_t WtpDisablePixel(uint32_t pixel, uint32_t light, uint32_t dark)
{
    // The weights follow the pixel's order: byte 0 is blue, byte 1 green, byte 2 red; the result
    // is in 0..1.
    const double luminance =
        (0.114 * Channel(pixel, 0) + 0.587 * Channel(pixel, 1) + 0.299 * Channel(pixel, 2)) / 255;
    const int alpha = static_cast<int>(Channel(pixel, 3) / g_dWtpDisabledAlphaFactor);
    // Only the low byte of the divided alpha is kept.
    const uint32_t alphaPart = static_cast<uint32_t>(alpha & 0xFF) << 24;
    if (light != kWtpIconColorDefault && dark != kWtpIconColorDefault) {
        // Colours are red-low; the pixel is blue-low.
        auto mix = [&](int index) {
            return static_cast<int>((1 - luminance) * Channel(dark, index) + luminance * Channel(light, index));
        };
        return alphaPart | WithChannels(0, mix(2), mix(1), mix(0));
    }
    // With the default factor 0.5 this is a square root: luminance 0.25 gives 255 x 0.5, truncated
    // to 127.
    const int grey = static_cast<int>(255 * std::pow(luminance, g_dWtpDisabledBrightnessFactor));
    return alphaPart | WithChannels(0, grey, grey, grey);
}
