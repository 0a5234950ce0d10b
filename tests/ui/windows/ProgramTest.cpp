// The desktop program's start-up and main window under the null driver,
// over a StartupSystem of the test's own: what each failure shows and how
// the process would end, then a whole start with its hidden main window,
// the tray menu (read and chosen from by a helper thread), the tray clicks,
// timers, the instance handshake's message and the password-change box.
#include <windows.h>

#include <string>
#include <vector>

#include "DesktopTestSystem.h"
#include "ResourceIds.h"
#include "framework/AfxState.h"
#include "ui/core/DesktopMessages.h"
#include "ui/windows/AppMain.h"
#include "ui/windows/MainWindowView.h"
#include "winelib/DibCanvas.h"
#include "winelib/WideText.h"
#include "winelib/WineCheck.h"

namespace {

struct MenuLine {
    std::u16string text;
    bool grey;
    bool isDefault;
};

std::vector<MenuLine> ReadMenu(HMENU menu)
{
    std::vector<MenuLine> lines;
    const UINT defaultId = GetMenuDefaultItem(menu, FALSE, 0);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[128] = {};
        GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        lines.push_back({reinterpret_cast<const char16_t*>(text), (state & MF_GRAYED) != 0,
                         defaultId != static_cast<UINT>(-1) && GetMenuItemID(menu, i) == defaultId});
    }
    return lines;
}

} // namespace

WINE_TEST(ASocketFailureShowsItsBoxAndStopsTheStart)
{
    TestSystem system;
    system.socketsWork = false;
    AppMain app(&system);
    CHECK(!app.InitInstance());
    CHECK_EQ(size_t{1}, system.boxes.shown.size());
    if (!system.boxes.shown.empty())
        CHECK_EQ(std::u16string(u"Socket Initialization Failed\n"), system.boxes.shown[0].text);
    CHECK(system.end.codes.empty());
}

WINE_TEST(NoInstallationFolderEndsWithZeroAndNoBox)
{
    TestSystem system;
    system.folderFound = false;
    AppMain app(&system);
    CHECK(!app.InitInstance());
    CHECK(system.boxes.shown.empty());
    CHECK(system.end.codes == std::vector<int>{0});
}

WINE_TEST(ATooOldDiscoveryServiceIsToldAndEndsWithZero)
{
    TestSystem system;
    system.discovery.version = {1, 0, 4, 9};
    AppMain app(&system);
    CHECK(!app.InitInstance());
    CHECK_EQ(size_t{1}, system.boxes.shown.size());
    if (!system.boxes.shown.empty()) {
        CHECK_EQ(Resource(IDS_BONJOUR_TOO_OLD), system.boxes.shown[0].text);
        CHECK_EQ(Resource(IDS_BONJOUR_TOO_OLD_CAPTION), system.boxes.shown[0].caption);
        CHECK_EQ(unsigned{MB_ICONERROR}, system.boxes.shown[0].style & MB_ICONMASK);
    }
    CHECK(system.end.codes == std::vector<int>{0});
}

WINE_TEST(AWholeStartRunsTheHiddenMainWindowAndItsTray)
{
    TestSystem system;
    system.discovery.state = 1;
    AppMain app(&system);
    CHECK(app.InitInstance());
    CHECK_EQ(1, system.discovery.starts);
    CHECK(system.end.codes.empty());
    MainWindowView* view = app.MainView();
    CHECK(view != nullptr);
    if (!view)
        return;
    const HWND main = view->m_hWnd;
    CHECK(!IsWindowVisible(main));
    CHECK_EQ(std::u16string(u"Vizirivo Zivav Tray"), TextOf(main));
    CHECK(FindWindowW(nullptr, L"Vizirivo Zivav Tray") == main);
    CHECK(reinterpret_cast<HICON>(SendMessageW(main, WM_GETICON, ICON_BIG, 0)) ==
          LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_PROGRAM)));

    // The start posted event 137: no password stored, so the dialog shows.
    Pump(500);
    const HWND login = FindWindowW(nullptr, L"Vizirivo Zivav - Sign In");
    CHECK(login != nullptr && IsWindowVisible(login));

    // Cancel hides it; a left click on the icon while logged out asks again.
    SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
    CHECK(!IsWindowVisible(login));
    SendMessageW(main, desktop::WM_TRAY_NOTIFY, 1, desktop::kLeftButtonDown);
    Pump(300);
    CHECK(IsWindowVisible(login));

    // Timer 3 while logged out asks again too.
    SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(main, WM_TIMER, desktop::TIMER_SHOW_BUDDIES, 0);
    Pump(300);
    CHECK(IsWindowVisible(login));

    // Timer 8 (the back-off ended) logs in automatically: with no password
    // stored that is the dialog again.
    SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(main, WM_TIMER, desktop::TIMER_RELOGIN, 0);
    Pump(300);
    CHECK(IsWindowVisible(login));

    // A right click opens the menu: six lines in the logged-out state; the
    // first line chosen by keys arrives as event 137.
    SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
    std::vector<MenuLine> lines;
    {
        Helper helper([&lines] {
            const HWND menuWindow = WaitForWindow(L"#32768");
            if (!menuWindow)
                return;
            lines = ReadMenu(reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0)));
            PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
        });
        SendMessageW(main, desktop::WM_TRAY_NOTIFY, 1, desktop::kRightButtonDown);
    }
    CHECK_EQ(size_t{6}, lines.size());
    if (lines.size() == 6) {
        const int ids[] = {371, 372, 0, 368, 369, 370};
        for (int i = 0; i < 6; ++i) {
            if (ids[i] != 0)
                CHECK_EQ(Resource(ids[i]), lines[i].text);
        }
        CHECK(!lines[0].grey && lines[0].isDefault);
        CHECK(lines[1].grey && !lines[1].isDefault);
        CHECK(!lines[3].grey && !lines[4].grey && !lines[5].grey);
    }
    Pump(300);
    CHECK(IsWindowVisible(login));

    // The login dialog's view: a name of one character is refused in the
    // status line, in red and bold; a valid OK disables the controls and
    // shows the wait cursor until the status comes (nothing listens).
    SetDlgItemTextW(login, IDC_LOGIN_NAME, L" a ");
    SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"secret1");
    SendMessageW(login, WM_COMMAND, IDOK, 0);
    const HWND status = GetDlgItem(login, IDC_LOGIN_STATUS);
    CHECK_EQ(Resource(353), TextOf(status));
    {
        DibCanvas canvas(300, 40);
        SendMessageW(status, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.Dc()), PRF_CLIENT);
        int red = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                red += canvas.Pixel(x, y) == DibColour(RGB(255, 0, 0));
        CHECK(red > 10);
    }
    CHECK(IsWindowEnabled(GetDlgItem(login, IDOK)));
    SetDlgItemTextW(login, IDC_LOGIN_NAME, L"anna");
    SendMessageW(login, WM_COMMAND, IDOK, 0);
    for (int id : {IDC_LOGIN_NAME, IDC_LOGIN_PASSWORD, IDC_LOGIN_AUTOLOGON, IDOK, IDC_LOGIN_CREATE_ACCOUNT})
        CHECK(!IsWindowEnabled(GetDlgItem(login, id)));
    CHECK_EQ(LRESULT{TRUE}, SendMessageW(login, WM_SETCURSOR, reinterpret_cast<WPARAM>(login), HTCLIENT));
    CHECK(GetCursor() == LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    Pump(2000);
    CHECK(IsWindowEnabled(GetDlgItem(login, IDOK)));
    CHECK(IsWindowVisible(login));

    // The password-change result shows its box (closed by a helper thread).
    std::u16string boxText;
    {
        Helper helper([&boxText] {
            const HWND box = WaitForWindow(L"#32770", L"Vizirivo Zivav");
            if (!box)
                return;
            boxText = TextOf(GetDlgItem(box, 0xFFFF));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
        SendMessageW(main, desktop::WM_PASSWORD_CHANGE_RESULT, 0, 0);
    }
    CHECK_EQ(Resource(355), boxText);

    // A second instance's quit message ends the program with 0.
    SendMessageW(main, desktop::WM_INSTANCE_QUIT, 0, 0);
    Pump(3000);
    CHECK(system.end.codes == std::vector<int>{0});
}
