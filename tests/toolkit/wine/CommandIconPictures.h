// The pictures of the command icons' tests: an alpha bitmap of two bands
// and plain icons of two halves, in DIB pixel values (0x00RRGGBB).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "toolkit/drawing/ImageManager.h"

constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// A 16 x 16 alpha bitmap: rows 0 to 7 opaque blue, 8 to 15 opaque red,
// column 15 transparent.
inline HBITMAP TwoBandAlphaBitmap()
{
    LPBYTE bits = nullptr;
    HBITMAP bitmap = CWtpImageManager::Create32BitDIBSection(nullptr, 16, 16, &bits);
    auto* pixels = reinterpret_cast<uint32_t*>(bits);
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x) {
            // Bottom-up: memory row 0 is the bottom row.
            const int y = 15 - row;
            pixels[row * 16 + x] = x == 15 ? 0 : 0xFF000000u | (y < 8 ? kBlue : kRed);
        }
    return bitmap;
}

// A 16 x 16 plain icon: the left half colour left, the right half
// colour right; with a hole, the last column is transparent.
inline HICON PlainIcon(uint32_t left, uint32_t right, bool hole = false)
{
    std::vector<uint32_t> colours(256), mask(256, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            colours[y * 16 + x] = x < 8 ? left : right;
            if (hole && x == 15) {
                colours[y * 16 + x] = 0;
                mask[y * 16 + x] = 0xFFFFFF;
            }
        }
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = WtpSectionOfPixels(colours, 16, 16);
    HBITMAP maskColour = WtpSectionOfPixels(mask, 16, 16);
    // The mask as a monochrome bitmap.
    info.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
    HDC source = CreateCompatibleDC(nullptr), target = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(source, maskColour), oldTarget = SelectObject(target, info.hbmMask);
    BitBlt(target, 0, 0, 16, 16, source, 0, 0, SRCCOPY);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    DeleteDC(source);
    DeleteDC(target);
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DeleteObject(maskColour);
    return icon;
}
