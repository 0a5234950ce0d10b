// Real windows under Wine's null graphics driver: painting into a DIB
// section, and the guard that keeps an exception inside a window procedure.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/LogCapture.h"
#include "winelib/DibCanvas.h"
#include "winelib/EntryGuard.h"
#include "winelib/WineCheck.h"

namespace {

// The two colours differ in every channel, so a pixel read back shows which fill reached it.
constexpr COLORREF kBackground = RGB(200, 30, 40);
constexpr COLORREF kSquare = RGB(10, 20, 230);
// A private message in the application range, used only to make the procedure throw.
constexpr UINT kThrowMessage = WM_APP + 1;

// The background is filled first, then the 10 x 10 square. FillRect excludes the right and bottom
// edges, so the square covers (5,5) through (14,14).
void Paint(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(dc, &client, background);
    DeleteObject(background);
    const RECT square{5, 5, 15, 15};
    HBRUSH squareBrush = CreateSolidBrush(kSquare);
    FillRect(dc, &square, squareBrush);
    DeleteObject(squareBrush);
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // WM_PRINTCLIENT passes the target DC in wParam, so a test can paint into an off-screen canvas
    // without showing the window.
    case WM_PRINTCLIENT:
        Paint(window, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        Paint(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case kThrowMessage:
        // This exception must not cross the system's message dispatch. TestWindowProc's guard
        // catches it.
        throw std::runtime_error("painted into a corner");
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // -5 is the fallback the guard returns when HandleMessage throws, and the exception test
    // expects it from SendMessageW.
    return GuardEntry("TestWindowProc", LRESULT{-5},
                      [&] { return HandleMessage(window, message, wParam, lParam); });
}

// A popup window whose client area is width x height.
HWND CreateTestWindow(int width, int height) {
    // The class is registered once, on the first call; later windows reuse the same atom.
    static const ATOM windowClass = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = TestWindowProc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = L"TpnWineTestWindow";
        return RegisterClassW(&description);
    }();
    RECT frame{0, 0, width, height};
    // Grows the rectangle by the border and style, so the outer window size leaves a client area
    // of exactly width x height. For example, a one-pixel border would turn 40 x 30 into 42 x 32.
    AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, FALSE, 0);
    // The class atom is passed where a class name goes, in the integer-atom form.
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(windowClass)), L"test",
                           WS_POPUP | WS_BORDER, 20, 20, frame.right - frame.left, frame.bottom - frame.top,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

WINE_TEST(WindowPaintsKnownColoursIntoADibSection) {
    HWND window = CreateTestWindow(40, 30);
    CHECK(window != nullptr);
    RECT client{};
    GetClientRect(window, &client);
    CHECK_EQ(40, static_cast<int>(client.right));
    CHECK_EQ(30, static_cast<int>(client.bottom));

    // The canvas matches the client size. It is pre-filled white, so a pixel the window never
    // painted shows as neither test colour.
    DibCanvas canvas(40, 30);
    canvas.Fill(RGB(255, 255, 255));
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
    // The probes cover both corners, the pixel just outside the square, both inside edges of the
    // square, and (15,15) and (14,15) just past its excluded edges.
    const struct {
        int x, y;
        COLORREF colour;
    } probes[] = {
        {0, 0, kBackground}, {39, 29, kBackground}, {4, 4, kBackground},  {5, 5, kSquare},
        {14, 14, kSquare},   {15, 15, kBackground}, {14, 15, kBackground}, {20, 10, kBackground},
    };
    // The expected COLORREF goes through DibColour so it can be compared with the form Pixel
    // returns.
    for (const auto& probe : probes)
        CHECK_EQ(static_cast<uint64_t>(DibColour(probe.colour)),
                 static_cast<uint64_t>(canvas.Pixel(probe.x, probe.y)));
    DestroyWindow(window);
}

WINE_TEST(ExceptionInWindowProcedureIsCaughtAndReported) {
    tpn_test::LogCapture log;
    HWND window = CreateTestWindow(10, 10);
    // The throwing message yields the guard's fallback -5 instead of ending the process.
    CHECK_EQ(-5, static_cast<int>(SendMessageW(window, kThrowMessage, 0, 0)));
    // The process lives on and the window still works.
    CHECK(IsWindow(window));
    // A zero wParam gives Paint no DC, so nothing is drawn. The 0 result shows only that the
    // procedure still answers after the throw.
    CHECK_EQ(0, static_cast<int>(SendMessageW(window, WM_PRINTCLIENT, 0, PRF_CLIENT)));
    DestroyWindow(window);

    const auto records = log.Records();
    // Exactly one log record is expected, the one for the caught exception, with the text built
    // from the exception and the procedure name.
    CHECK_EQ(1u, static_cast<unsigned>(records.size()));
    if (records.size() == 1) {
        CHECK_EQ(3, records[0].level);
        CHECK_EQ(std::string("Exception <painted into a corner> caught at the entry of TestWindowProc"),
                 records[0].message);
    }
}
