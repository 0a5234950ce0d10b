// The pixels of bitmaps and icons as the command icons work on them, and
// their stored form: 32-bit rows read out and written back, bitmap blocks
// read out with GetDIBits and made into sections.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/commands/IconArchive.h"

// The bitmap's pixels as 32-bit top-down rows (0xAARRGGBB); empty on failure.
std::vector<uint32_t> WtpReadPixels(HBITMAP bitmap, int& width, int& height);
// A new 32-bit section of the pixels.
HBITMAP WtpSectionOfPixels(const std::vector<uint32_t>& pixels, int width, int height);
// A new icon from the icon's colour and mask pixels as rebuild leaves
// them (both top-down rows of the icon's size); null on failure.
HICON WtpRebuildIcon(HICON icon,
                     const std::function<void(std::vector<uint32_t>& colours, std::vector<uint32_t>& mask, int width)>& rebuild);
// Every opaque pixel (black in the mask) passed through change.
HICON WtpChangeIconPixels(HICON icon, const std::function<uint32_t(uint32_t)>& change);
// Left and right swapped.
HICON WtpMirrorIcon(HICON icon);

// The block of a bitmap as GetDIBits describes it; empty when its bits
// cannot be read.
WtpBitmapBlock WtpBlockOfBitmap(HBITMAP bitmap);
// A section made from a checked block; null for an empty one.
HBITMAP WtpBitmapOfBlock(const WtpBitmapBlock& block);
