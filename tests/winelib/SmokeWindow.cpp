// The window of the Xvfb smoke test: a red 200 x 120 popup at (50, 50) that
// turns green when clicked, says "clicked" and ends 3 seconds later (exit
// code 0), or ends with 1 when nobody clicks within 30 seconds.
#include <windows.h>

#include <cstdio>

#include "winelib/EntryGuard.h"

namespace {

// One id serves both the 30-second give-up timer and the 3-second timer after a click. SetTimer
// with the same id replaces the pending timer, so after a click only the shorter one can fire.
constexpr UINT_PTR kQuitTimer = 1;
// Read by the paint handler to choose the colour and by the timer to choose the exit code.
bool clicked = false;

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        // A brush is made for each paint and deleted after FillRect, so repeated paints leave no
        // GDI objects behind.
        HBRUSH brush = CreateSolidBrush(clicked ? RGB(0, 255, 0) : RGB(255, 0, 0));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // Only the first click counts: later clicks neither print nor restart the 3-second timer.
        if (!clicked) {
            clicked = true;
            // The low and high words of lParam are client-area coordinates. A click 10 pixels
            // right of and 20 pixels below the top-left corner prints "clicked at 10,20".
            std::printf("clicked at %d,%d\n", static_cast<int>(LOWORD(lParam)), static_cast<int>(HIWORD(lParam)));
            std::fflush(stdout);
            // Invalidating with erase queues a WM_PAINT, which now fills green because clicked is
            // set.
            InvalidateRect(window, nullptr, TRUE);
            SetTimer(window, kQuitTimer, 3000, nullptr);
        }
        return 0;
    case WM_TIMER:
        // Whichever timer fires, clicked decides the code: 0 after a click, 1 on the 30-second
        // timeout.
        PostQuitMessage(clicked ? 0 : 1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK SmokeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Every message passes through GuardEntry, with 0 as the fallback result it is given.
    return GuardEntry("SmokeWindowProc", LRESULT{0}, [&] { return HandleMessage(window, message, wParam, lParam); });
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW description{};
    description.lpfnWndProc = SmokeWindowProc;
    description.hInstance = instance;
    description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    description.lpszClassName = L"TpnSmokeWindow";
    RegisterClassW(&description);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"TpnSmokeWindow", L"Vizirivo Zivav Smoke", WS_POPUP | WS_VISIBLE,
                                  50, 50, 200, 120, nullptr, nullptr, instance, nullptr);
    // 2 keeps a failed window creation apart from the click (0) and timeout (1) outcomes.
    if (!window)
        return 2;
    SetTimer(window, kQuitTimer, 30000, nullptr);
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}
