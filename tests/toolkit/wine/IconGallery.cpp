// The icon gallery of the Xvfb command-icon test: a 400 x 300 popup at
// (0, 0) showing an alpha and a plain icon in each form (normal, faded,
// shadow, disabled, mono, mirrored, stretched) with a shortcut text under
// each. Ends with 0 when clicked, with 1 after 30 seconds.
#include <windows.h>

#include <cstdio>

#include "CommandIconPictures.h"
#include "toolkit/commands/ShortcutManager.h"
#include "winelib/EntryGuard.h"

namespace {

// Each WM_TIMER ends the program, so this id only names the single timer that SetTimer starts.
constexpr UINT_PTR kQuitTimer = 1;
// Column i starts at x = 10 + i * 55, so the seventh column (i = 6) starts at 340 and leaves 60
// pixels before the 400-pixel edge.
constexpr int kColumnWidth = 55;

// Owner for the shortcut manager that reports no site window; the gallery only asks the manager to
// format accelerators.
class NoBars : public CWtpShortcutManagerOwner {
public:
    CWnd* GetSite() const override { return nullptr; }
};

// One icon in every form along a row, starting at x = 10.
void DrawRow(HDC dc, CWtpImageManager& manager, CWtpShortcutManager& shortcuts, CWtpImageManagerIcon* icon,
             int y, const ACCEL* keys)
{
    // The flag stays 0 for every column except column 5. Column 5 is drawn with it set to 1, which
    // is the mirrored form.
    manager.m_nDrawReverted = 0;
    // The array's order sets columns 0 to 3: normal, faded, shadow, disabled.
    CWtpImageManagerIconHandle* forms[] = {&icon->GetIcon(), &icon->GetFadedIcon(), &icon->GetShadowIcon(),
                                           &icon->GetDisabledIcon()};
    for (int i = 0; i < 4; ++i)
        icon->Draw(dc, 10 + i * kColumnWidth, y, *forms[i]);
    // Column 4 draws the mono form, tinted purple.
    icon->DrawMono(dc, 10 + 4 * kColumnWidth, y, icon->GetIcon(), 0, 0, RGB(128, 0, 128));
    manager.m_nDrawReverted = 1;
    icon->Draw(dc, 10 + 5 * kColumnWidth, y);
    manager.m_nDrawReverted = 0;
    // Column 6 is the stretched form: the normal icon drawn with the extra argument 32.
    icon->Draw(dc, 10 + 6 * kColumnWidth, y, icon->GetIcon(), 32);
    SetBkMode(dc, TRANSPARENT);
    // Seven texts, one under each icon column, so keys must hold at least seven entries.
    for (int i = 0; i < 7; ++i) {
        // The formatted CString reaches TextOutW through a char16_t pointer, because Winelib's
        // WCHAR is 2 bytes.
        const CString text = shortcuts.FormatAccel(keys[i]);
        // Every other text one line lower, so long ones do not overlap.
        TextOutW(dc, 10 + i * kColumnWidth, y + 40 + (i % 2) * 16, reinterpret_cast<LPCWSTR>(static_cast<const char16_t*>(text)),
                 text.GetLength());
    }
}

// Builds a fresh image manager and shortcut manager on each paint and draws the whole window,
// whatever rectangle was invalidated.
void DrawGallery(HDC dc)
{
    const RECT all{0, 0, 400, 300};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    CWtpImageManager manager;
    HBITMAP alpha = TwoBandAlphaBitmap();
    // Image 1 comes from the alpha bitmap. The bitmap is deleted right after, and from then on
    // only the manager's image 1 is drawn.
    manager.SetIcon(CWtpImageManagerIconHandle(alpha), 1);
    DeleteObject(alpha);
    HICON plain = PlainIcon(kGreen, kBlue, true);
    manager.SetIcon(CWtpImageManagerIconHandle(plain), 2);
    DestroyIcon(plain);
    NoBars bars;
    CWtpShortcutManager shortcuts(&bars);
    // The command id 1 in each entry matches image 1, which these texts label. plainKeys uses 2
    // for image 2.
    const ACCEL alphaKeys[] = {{FVIRTKEY | FCONTROL, 'S', 1}, {FVIRTKEY, VK_F12, 1},
                               {FVIRTKEY | FALT, VK_RETURN, 1}, {FVIRTKEY, VK_DELETE, 1},
                               {FVIRTKEY | FSHIFT, VK_F5, 1}, {FVIRTKEY, VK_NEXT, 1},
                               {FVIRTKEY | FCONTROL | FSHIFT, VK_F5, 1}};
    const ACCEL plainKeys[] = {{FVIRTKEY | FCONTROL, 'P', 2}, {FVIRTKEY, VK_F1, 2}, {FVIRTKEY | FALT, 'X', 2},
                               {FVIRTKEY, VK_INSERT, 2}, {FVIRTKEY | FSHIFT, VK_TAB, 2}, {FVIRTKEY, VK_HOME, 2},
                               {FVIRTKEY | FCONTROL, VK_END, 2}};
    // The rows start at y = 20 and 120. Texts sit at y + 40 or y + 56, so row 1's lowest text (76
    // to about 92) ends before row 2's icons.
    DrawRow(dc, manager, shortcuts, manager.GetImage(1), 20, alphaKeys);
    DrawRow(dc, manager, shortcuts, manager.GetImage(2), 120, plainKeys);
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        DrawGallery(dc);
        EndPaint(window, &paint);
        return 0;
    }
    // PostQuitMessage sets the WM_QUIT wParam that WinMain returns: 0 for a click, 1 for the
    // timeout.
    case WM_LBUTTONDOWN:
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        PostQuitMessage(1);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK GalleryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Passes the handler's name and 0 as the fallback result to GuardEntry.
    return GuardEntry("GalleryWindowProc", LRESULT{0}, [&] { return HandleMessage(window, message, wParam, lParam); });
}

} // namespace

// Exit codes: 0 after a click, 1 after 30 seconds, 2 if the window cannot be made.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSW description{};
    description.lpfnWndProc = GalleryWindowProc;
    description.hInstance = instance;
    description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    description.lpszClassName = L"TpnIconGallery";
    RegisterClassW(&description);
    // A topmost, visible popup at (0, 0), the same 400 x 300 that DrawGallery fills.
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"TpnIconGallery", L"Icon gallery", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                  300, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 2;
    SetTimer(window, kQuitTimer, 30000, nullptr);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, so the loop stops on either.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::printf("gallery closed\n");
    // After WM_QUIT this holds the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}
