/*
 * Turns PNG bytes from a file or a resource into a DIB section. The loaders clear the object and
 * gather the bytes. Decode runs DecodePng and creates a 24- or 32-bit section, then
 * CopyRowsBottomUp writes the decoded pixels into it row by row. The section is attached and
 * m_bAlpha set only after it is filled, so any failure leaves the object empty.
 */
#include "toolkit/drawing/GraphicBitmapPng.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/CFile.h"
#include "framework/Exceptions.h"
#include "host/PngImage.h"

namespace {

// The smallest resource that can hold a PNG picture's signature and more.
constexpr DWORD kSmallestPngResource = 10;

// Rows of a bottom-up DIB of bitCount 24 or 32, padded to 4 bytes.
void CopyRowsBottomUp(const PngImage& image, int bitCount, uint8_t* target) {
    const size_t bytesPerPixel = bitCount / 8;
    // Each row is rounded up to a multiple of 4 bytes: a 24-bit row 5 pixels wide needs 15 bytes
    // and takes 16.
    const size_t stride = (image.width * bytesPerPixel + 3) & ~size_t{3};
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
        // DIB rows are stored bottom-up, so decoded row 0 goes to the last stride.
        uint8_t* out = target + (image.height - 1 - y) * stride;
        if (bytesPerPixel == 4) {
            // 32-bit rows copy the decoded words unchanged. 24-bit rows keep only the low three
            // bytes of each word, lowest first.
            std::memcpy(out, row, image.width * 4);
            continue;
        }
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t pixel = row[x];
            out[3 * x] = pixel & 0xFF;
            out[3 * x + 1] = (pixel >> 8) & 0xFF;
            out[3 * x + 2] = (pixel >> 16) & 0xFF;
        }
    }
}

}  // namespace

BOOL CWtpGraphicBitmapPng::LoadFromFile(LPCWSTR path) {
    m_bAlpha = FALSE;
    // Clearing first means a failed load never leaves a bitmap from an earlier load behind.
    DeleteObject();
    CFile file;
    if (!file.Open(reinterpret_cast<const char16_t*>(path), CFile::modeRead | CFile::shareDenyWrite))
        return FALSE;
    try {
        // The whole file is read into memory, and a short read counts as failure.
        std::vector<uint8_t> data(static_cast<size_t>(file.GetLength()));
        if (file.Read(data.data(), static_cast<UINT>(data.size())) != data.size())
            return FALSE;
        return Decode(data.data(), data.size());
    } catch (CException* error) {
        // The caught exception object is released with Delete, and the load reports failure.
        error->Delete();
        return FALSE;
    }
}

BOOL CWtpGraphicBitmapPng::LoadFromResource(HMODULE module, HRSRC resource) {
    m_bAlpha = FALSE;
    DeleteObject();
    if (!resource)
        return FALSE;
    const HGLOBAL loaded = ::LoadResource(module, resource);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(module, resource);
    // Resources below the minimum size are refused before any decoding.
    if (!data || size < kSmallestPngResource)
        return FALSE;
    return Decode(static_cast<const uint8_t*>(data), size);
}

BOOL CWtpGraphicBitmapPng::Decode(const uint8_t* data, size_t size) {
    PngImage image;
    std::string error;
    if (!DecodePng(data, size, image, error))
        return FALSE;
    const int bitCount = image.hasAlpha ? 32 : 24;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The section is made without a DC and with its own memory; bits points into that memory.
    const HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        // A handle that came without bits is deleted, so a half-successful creation leaks nothing.
        if (bitmap)
            ::DeleteObject(bitmap);
        return FALSE;
    }
    CopyRowsBottomUp(image, bitCount, static_cast<uint8_t*>(bits));
    Attach(bitmap);
    m_bAlpha = image.hasAlpha;
    return TRUE;
}
