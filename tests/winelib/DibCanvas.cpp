/*
 * A 32-bit top-down DIB section selected into a memory DC: the constructor builds both, Fill
 * paints through GDI, Pixel reads the section's memory directly, and the destructor puts the DC's
 * earlier object back before deleting the DC and the bitmap.
 */
#include "winelib/DibCanvas.h"

DibCanvas::DibCanvas(int width, int height) : _width(width), _height(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    _bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    _bits = static_cast<uint32_t*>(bits);
    _dc = CreateCompatibleDC(nullptr);
    // The earlier object is kept so the destructor can select it back, freeing the bitmap from the
    // DC before it is deleted.
    _previous = SelectObject(_dc, _bitmap);
}

DibCanvas::~DibCanvas() {
    SelectObject(_dc, _previous);
    DeleteDC(_dc);
    DeleteObject(_bitmap);
}

uint32_t DibCanvas::Pixel(int x, int y) const {
    if (!_bits || x < 0 || y < 0 || x >= _width || y >= _height)
        return 0xFFFFFFFF;
    // GDI may batch drawing calls, so flush before reading the bits; with top-down rows, pixel (x,
    // y) sits at y * width + x.
    GdiFlush();
    return _bits[y * _width + x] & 0x00FFFFFF;
}

void DibCanvas::Fill(COLORREF colour) {
    RECT all{0, 0, _width, _height};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(_dc, &all, brush);
    DeleteObject(brush);
}
