// The pixel work of the alpha bitmaps: 32-bit pixels, each 0xAARRGGBB (in
// memory blue, green, red, alpha), rows one after another without padding.
// The image utilities read a bitmap's pixels out, run one of these and
// write the result into a new section.
#pragma once

#include <cstddef>
#include <cstdint>

// Every row reversed left to right.
void WtpMirrorPixels(const uint32_t* source, uint32_t* target, int width, int height);

// Blue, green and red become value x alpha / 255 (truncated); alpha stays.
// With usesAlpha, the scan also decides whether the alpha matters: set to
// true at any alpha between 0 and 255, and at an alpha of 255 after an alpha
// of 0 (a picture with holes); it is only ever set, never cleared. When it
// stays false the target gets the source's unmultiplied bytes, as the
// picture is then drawn without its alpha.
void WtpPremultiplyPixels(const uint32_t* source, uint32_t* target, size_t count, bool* usesAlpha);

// Deals every row out in order, width / count pixels to each part; parts
// holds count buffers of (width / count) x height pixels. False, nothing
// written, when count is not positive or width is no multiple of it.
bool WtpSplitPixels(const uint32_t* source, int width, int height, int count, uint32_t* const* parts);

// A premultiplied source over a destination: per channel
// source + destination x (255 - source alpha) / 255. A mirrored source or
// destination (one kept for a right-to-left device) is read from column
// width - 1 - x; the result is always left to right.
void WtpBlendPixels(const uint32_t* source, bool sourceMirrored, const uint32_t* destination,
                    bool destinationMirrored, uint32_t* result, int width, int height);
