// The drawing gallery of the Xvfb drawing test: a 400 x 300 popup at (0, 0)
// showing both gradient kinds, an alpha PNG blended over a checker, a
// bitmap beside its right-to-left copy and a line in each of the shared
// control fonts. Ends with 0 when clicked, with 1 after 30 seconds.
#include <windows.h>

#include <cstdio>

#include "framework/CDC.h"
#include "toolkit/drawing/AuxData.h"
#include "toolkit/drawing/DrawHelpers.h"
#include "toolkit/drawing/ImageManager.h"
#include "winelib/EntryGuard.h"

namespace {

// Identifier of the 30-second timer that WinMain starts; HandleMessage does not check the
// identifier, so any WM_TIMER ends the program with code 1.
constexpr UINT_PTR kQuitTimer = 1;

// Builds a 60 x 30 32-bit DIB that is split at column 20, with the left colour on the left and the
// right colour on the other 40 columns, so that the mirrored copy beside it shows the split moved
// to the other side.
HBITMAP TwoColours(COLORREF left, COLORREF right) {
    LPBYTE bits = nullptr;
    HBITMAP bitmap = CWtpImageManager::Create32BitDIBSection(nullptr, 60, 30, &bits);
    auto* pixels = reinterpret_cast<DWORD*>(bits);
    // At 32 bits per pixel each 60-pixel row is exactly 240 bytes, so the rows follow one another
    // without padding and i % 60 is the column; for example, i = 65 is column 5 and takes the left
    // colour.
    for (int i = 0; i < 60 * 30; ++i) {
        const COLORREF colour = (i % 60) < 20 ? left : right;
        // A COLORREF stores red in its low byte, but a 32-bit DIB pixel is 0xAARRGGBB, so the
        // channels are rebuilt with full alpha; RGB(0, 0, 255) becomes 0xFF0000FF.
        pixels[i] = 0xFF000000 | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    }
    return bitmap;
}

// Repaints the whole 400 x 300 window on every WM_PAINT, and loads and frees the resource library
// and all four bitmaps within this one call.
void DrawGallery(CDC& dc) {
    const RECT all{0, 0, 400, 300};
    dc.FillSolidRect(&all, RGB(255, 255, 255));
    CWtpDrawHelpers* helpers = CWtpDrawHelpers::Instance();

    const RECT plain{10, 10, 190, 40};
    // TRUE asks for a horizontal gradient running from red at the left edge to blue at the right
    // edge.
    helpers->GradientFill(&dc, &plain, RGB(255, 0, 0), RGB(0, 0, 255), TRUE);
    CWtpPaintManagerColorGradient gradient;
    // With factor 0.75 the gradient is drawn in two pieces, and the second piece starts at 0.75 x
    // green + 0.25 x yellow; FALSE on the next call makes it vertical.
    gradient.SetStandardValue(RGB(0, 128, 0), RGB(255, 255, 0), 0.75f);
    const RECT banded{10, 50, 190, 80};
    helpers->GradientFillColorGradient(&dc, &banded, gradient, FALSE, nullptr);

    // Draws a 12 x 6 checker of 10-pixel squares over x 200 to 319 and y 10 to 69; the parity of
    // (x + y) / 10 alternates the colours, so (200, 10) gives 21, which is grey, and (210, 10)
    // gives 22, which is white.
    for (int y = 10; y < 70; y += 10)
        for (int x = 200; x < 320; x += 10) {
            const RECT square{x, y, x + 10, y + 10};
            dc.FillSolidRect(&square, ((x + y) / 10) % 2 ? RGB(160, 160, 160) : RGB(255, 255, 255));
        }
    const HMODULE pictures = ::LoadLibraryW(L"toolkit_drawing_resources.dll");
    const HBITMAP png = CWtpImageManager::LoadBitmapResource(pictures, L"RGBA");
    const HBITMAP premultiplied = CWtpImageManager::PreMultiplyAlphaBitmap(png);
    // Blends the PNG over the same 120 x 60 area at (200, 10) that the checker fills, so the
    // checker shows where the image is transparent.
    CWtpImageManager::AlphaBlendBitmap(dc, premultiplied, 200, 10, 120, 60, 0, 0, 4, 2);

    const HBITMAP picture = TwoColours(RGB(0, 0, 255), RGB(255, 255, 0));
    const HBITMAP mirrored = CWtpImageManager::MirrorBitmap(picture);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    // The DC's old bitmap is kept and is selected back at the end, so that neither of the test
    // bitmaps is still selected when they are deleted below.
    HGDIOBJ old = memory.SelectObject(picture);
    dc.BitBlt(200, 90, 60, 30, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(mirrored);
    dc.BitBlt(270, 90, 60, 30, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);

    CWtAuxData* data = CWtAuxData::Instance();
    // Parallel to names and to the loop count of 8; all three must change together.
    CFont* fonts[] = {&data->font,          &data->fontBold,      &data->fontULine,         &data->fontIconTitle,
                      &data->fontIconTitleBold, &data->fontMarlett, &data->fontStatus,     &data->fontSmCaption};
    const WCHAR* names[] = {L"Font", L"Bold font", L"Underlined font", L"Icon title", L"Bold icon title",
                            L"abcdefgh", L"Status font", L"Small caption"};
    // Without TRANSPARENT, each line of text would paint its own background box over the white
    // page.
    dc.SetBkMode(TRANSPARENT);
    // The lines are 22 pixels apart, so the eighth line starts at y = 90 + 22 x 7 = 244.
    for (int i = 0; i < 8; ++i) {
        const HGDIOBJ previous = ::SelectObject(dc, fonts[i]->GetSafeHandle());
        ::TextOutW(dc, 10, 90 + 22 * i, names[i], lstrlenW(names[i]));
        ::SelectObject(dc, previous);
    }
    // Text of the vertical fonts runs downward from its point.
    const HGDIOBJ previous = ::SelectObject(dc, data->fontVert.GetSafeHandle());
    ::TextOutW(dc, 190, 130, L"Vertical", 8);
    ::SelectObject(dc, data->fontVertBold.GetSafeHandle());
    ::TextOutW(dc, 170, 130, L"Vertical bold", 13);
    ::SelectObject(dc, previous);

    // The bitmaps are deleted only after the memory DC has released them, and the library is freed
    // last, after the bitmap loaded from it is gone.
    for (HBITMAP made : {png, premultiplied, picture, mirrored})
        ::DeleteObject(made);
    ::FreeLibrary(pictures);
}

// A left click posts a quit code of 0 and the timer posts 1; WinMain returns the code it finds in
// the WM_QUIT message.
LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        CDC dc;
        // The CDC only wraps the DC that BeginPaint returned and is detached before EndPaint, so
        // EndPaint alone ends the DC.
        dc.Attach(::BeginPaint(window, &paint));
        DrawGallery(dc);
        dc.Detach();
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        ::PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        ::PostQuitMessage(1);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK GalleryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return GuardEntry("GalleryWindowProc", LRESULT{0}, [&] { return HandleMessage(window, message, wParam, lParam); });
}

}  // namespace

// Returns 2 when no window can be made; otherwise it returns the code posted by the click or by
// the timer.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW description{};
    description.lpfnWndProc = GalleryWindowProc;
    description.hInstance = instance;
    description.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    description.lpszClassName = L"TpnDrawingGallery";
    ::RegisterClassW(&description);
    // The class name must match lpszClassName above, or window creation fails.
    HWND window = ::CreateWindowExW(WS_EX_TOPMOST, L"TpnDrawingGallery", L"Drawing gallery", WS_POPUP | WS_VISIBLE, 0,
                                    0, 400, 300, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 2;
    ::SetTimer(window, kQuitTimer, 30000, nullptr);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error, and the loop stops on both.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    std::printf("gallery closed\n");
    // After WM_QUIT, wParam holds the code that was passed to PostQuitMessage.
    return static_cast<int>(message.wParam);
}
