/*
 * Moves pixels between GDI bitmaps, icons and the stored blocks. Pixel arrays are top-down 32-bit
 * rows, read with GetDIBits through a temporary memory DC. WtpRebuildIcon reads an icon's colour
 * and mask bitmaps, lets a callback change both arrays, and builds a new icon. It deletes every
 * bitmap it received or made. Recolouring and mirroring are two such callbacks. WtpBlockOfBitmap
 * and WtpBitmapOfBlock convert to and from the stored form, checked by WtpBitmapShapeOf.
 */
#include "toolkit/commands/IconBitmaps.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr UINT kHeaderBytes = 40;

// A memory DC for GetDIBits and friends.
class ScreenDc {
public:
    // A memory DC compatible with the screen, deleted when the object leaves scope.
    ScreenDc() : m_dc(CreateCompatibleDC(nullptr)) {}
    ~ScreenDc() { DeleteDC(m_dc); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
};

BITMAPINFOHEADER TopDown32(int width, int height)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A negative height asks for top-down rows, so pixel (x, y) is at y x width + x.
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    return header;
}

size_t TableBytesOf(int bitCount)
{
    // Any depth but 4 or 8 gets three 4-byte masks, matching the stored description sizes.
    return bitCount == 4 ? 16 * 4 : bitCount == 8 ? 256 * 4 : 3 * 4;
}

} // namespace

std::vector<uint32_t> WtpReadPixels(HBITMAP bitmap, int& width, int& height)
{
    BITMAP shape{};
    // A null, unreadable or zero-sized bitmap gives an empty vector and leaves width and height
    // unchanged.
    if (!bitmap || !GetObjectW(bitmap, sizeof shape, &shape) || shape.bmWidth <= 0 || shape.bmHeight <= 0)
        return {};
    width = shape.bmWidth;
    height = shape.bmHeight;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info{};
    info.bmiHeader = TopDown32(width, height);
    ScreenDc dc;
    // Copying fewer rows than the height counts as failure.
    if (GetDIBits(dc.Get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
        return {};
    return pixels;
}

HBITMAP WtpSectionOfPixels(const std::vector<uint32_t>& pixels, int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader = TopDown32(width, height);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Copies only when both the section and its bits exist; the caller owns the returned bitmap.
    if (section && bits)
        std::memcpy(bits, pixels.data(), pixels.size() * 4);
    return section;
}

HICON WtpRebuildIcon(HICON icon,
                     const std::function<void(std::vector<uint32_t>& colours, std::vector<uint32_t>& mask, int width)>& rebuild)
{
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return nullptr;
    HICON rebuilt = nullptr;
    int width = 0, height = 0, maskWidth = 0, maskHeight = 0;
    std::vector<uint32_t> colours = WtpReadPixels(info.hbmColor, width, height);
    std::vector<uint32_t> mask = WtpReadPixels(info.hbmMask, maskWidth, maskHeight);
    // No colour bitmap, or a mask of another size, gives null; the callback runs only on two
    // arrays of width x height.
    if (!colours.empty() && maskWidth == width && maskHeight == height) {
        rebuild(colours, mask, width);
        HBITMAP colour = WtpSectionOfPixels(colours, width, height);
        // The mask stays monochrome: black opaque, white transparent.
        HBITMAP monochrome = CreateBitmap(width, height, 1, 1, nullptr);
        BITMAPINFO maskInfo{};
        maskInfo.bmiHeader = TopDown32(width, height);
        ScreenDc dc;
        if (colour && monochrome &&
            SetDIBits(dc.Get(), monochrome, 0, static_cast<UINT>(height), mask.data(), &maskInfo, DIB_RGB_COLORS)) {
            // Keeps the original's icon flag and hotspot.
            ICONINFO made = info;
            made.hbmColor = colour;
            made.hbmMask = monochrome;
            rebuilt = CreateIconIndirect(&made);
        }
        // CreateIconIndirect copies the bitmaps, so both are deleted whether or not it succeeded.
        DeleteObject(colour);
        DeleteObject(monochrome);
    }
    // GetIconInfo hands out bitmaps the caller must delete, on every path.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return rebuilt;
}

HICON WtpChangeIconPixels(HICON icon, const std::function<uint32_t(uint32_t)>& change)
{
    return WtpRebuildIcon(icon, [&change](std::vector<uint32_t>& colours, std::vector<uint32_t>& mask, int) {
        // Only opaque pixels change: a mask of 0 is opaque, while 0x00FFFFFF is transparent and
        // kept.
        for (size_t i = 0; i < colours.size(); ++i)
            if ((mask[i] & 0x00FFFFFFu) == 0)
                colours[i] = change(colours[i]);
    });
}

HICON WtpMirrorIcon(HICON icon)
{
    return WtpRebuildIcon(icon, [](std::vector<uint32_t>& colours, std::vector<uint32_t>& mask, int width) {
        // Colours and mask reverse together, row by row, so transparency moves with the pixels.
        for (size_t row = 0; row < colours.size(); row += static_cast<size_t>(width)) {
            std::reverse(colours.begin() + row, colours.begin() + row + width);
            std::reverse(mask.begin() + row, mask.begin() + row + width);
        }
    });
}

WtpBitmapBlock WtpBlockOfBitmap(HBITMAP bitmap)
{
    WtpBitmapBlock block;
    if (!bitmap)
        return block;
    // Room for the largest colour table, which GetDIBits may fill for the bitmap's depth.
    std::vector<BYTE> description(kHeaderBytes + 256 * 4, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(description.data());
    info->bmiHeader.biSize = kHeaderBytes;
    ScreenDc dc;
    // With no bits and no lines, GetDIBits fills only the header.
    if (!GetDIBits(dc.Get(), bitmap, 0, 0, nullptr, info, DIB_RGB_COLORS))
        return block;
    const int height = info->bmiHeader.biHeight;
    // Trimmed to the stored size for that depth, so the shape check sees what an archive would
    // hold.
    description.resize(kHeaderBytes + TableBytesOf(info->bmiHeader.biBitCount));
    WtpBitmapShape shape;
    if (!WtpBitmapShapeOf(description, shape))
        return block;
    std::vector<BYTE> pixels(static_cast<size_t>(shape.imageBytes));
    // The second call again gets a full-sized buffer, since it may write a whole colour table.
    std::vector<BYTE> scratch(kHeaderBytes + 256 * 4, 0);
    std::memcpy(scratch.data(), description.data(), description.size());
    if (GetDIBits(dc.Get(), bitmap, 0, static_cast<UINT>(height), pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(scratch.data()), DIB_RGB_COLORS) != height)
        return block;
    std::memcpy(description.data(), scratch.data(), description.size());
    // Set to the rows actually kept, as WtpReadBitmap also does.
    reinterpret_cast<BITMAPINFOHEADER*>(description.data())->biSizeImage = static_cast<DWORD>(shape.imageBytes);
    block.description = std::move(description);
    block.pixels = std::move(pixels);
    return block;
}

HBITMAP WtpBitmapOfBlock(const WtpBitmapBlock& block)
{
    if (block.IsEmpty())
        return nullptr;
    // The section reads a whole colour table of its depth.
    std::vector<BYTE> description(kHeaderBytes + 256 * 4, 0);
    // Checked descriptions are at most 1064 bytes, so they fit.
    std::memcpy(description.data(), block.description.data(), block.description.size());
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(description.data()), DIB_RGB_COLORS,
                                       &bits, nullptr, 0);
    if (section && bits)
        std::memcpy(bits, block.pixels.data(), block.pixels.size());
    return section;
}
