// A 32-bit top-down DIB section selected into a memory DC: windows paint
// into it (WM_PRINTCLIENT, WM_PRINT) and tests read back its pixels. Only
// solid fills are compared exactly; glyphs are smoothed whatever is asked.
#pragma once

#include <windows.h>

#include <cstdint>

class DibCanvas {
public:
    DibCanvas(int width, int height);
    ~DibCanvas();
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    HDC Dc() const { return _dc; }
    // 0x00RRGGBB (the unused top byte is masked off); 0xFFFFFFFF outside.
    uint32_t Pixel(int x, int y) const;
    void Fill(COLORREF colour);

private:
    int _width;
    int _height;
    HDC _dc = nullptr;
    HBITMAP _bitmap = nullptr;
    HGDIOBJ _previous = nullptr;
    uint32_t* _bits = nullptr;
};

// The DIB pixel value of a COLORREF.
constexpr uint32_t DibColour(COLORREF colour) {
    return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}
