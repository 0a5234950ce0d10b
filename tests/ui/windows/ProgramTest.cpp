// The desktop program's start-up and main window under the null driver,
// over a StartupSystem of the test's own: what each failure shows and how
// the process would end, then a whole start with its hidden main window,
// the tray menu (read and chosen from by a helper thread), the tray clicks,
// timers, the instance handshake's message and the password-change box.
#include <windows.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DesktopTestSystem.h"
#include "ResourceIds.h"
#include "framework/AfxState.h"
#include "ui/core/DesktopMessages.h"
#include "ui/windows/AppMain.h"
#include "ui/windows/MainWindowView.h"
#include "ui/windows/ShellBinding.h"
#include "ui/windows/SimpleBindings.h"
#include "ui/windows/WindowSystemBinding.h"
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

// The shell's tray window, which the null driver lacks: Shell_NotifyIconW
// hands each icon change to the window of this class (WM_COPYDATA, the
// change in dwData, the icon's bitmap bits in the data).
class TrayStandIn {
public:
    struct Change {
        ULONG_PTR what;
        std::string data;
    };

    TrayStandIn()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &TrayStandIn::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Shell_TrayWnd";
        RegisterClassW(&windowClass);
        _window = CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
        Changes().clear();
    }
    ~TrayStandIn() { DestroyWindow(_window); }

    static std::vector<Change>& Changes()
    {
        static std::vector<Change> changes;
        return changes;
    }

    // What the shell is handed for the icon of the resource module added for
    // owner as the program adds its own.
    static Change ReferenceAdd(HWND owner, int iconId)
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = owner;
        data.uID = 1;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = desktop::WM_TRAY_NOTIFY;
        data.hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(iconId));
        lstrcpynW(data.szTip, L"Vizirivo Zivav", ARRAYSIZE(data.szTip));
        data.uVersion = NOTIFYICON_VERSION;
        const size_t before = Changes().size();
        Shell_NotifyIconW(NIM_ADD, &data);
        Change added = Changes().size() > before ? Changes().back() : Change{0, ""};
        Changes().resize(before);
        return added;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message != WM_COPYDATA)
            return DefWindowProcW(window, message, wParam, lParam);
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        Changes().push_back({copy->dwData, std::string(static_cast<const char*>(copy->lpData), copy->cbData)});
        return TRUE;
    }
    HWND _window;
};

// How many lines of the program's log have the text so far. Each start in
// this process adds its log file again, so a line may be there more than
// once (the same time and thread): those count once.
int LogCount(const std::string& text)
{
    std::ifstream file(TestSystem::Folder() + "/data/Vizirivo Zivav/VizirivoZivav.log");
    std::set<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.find(text) != std::string::npos)
            lines.insert(line);
    }
    return static_cast<int>(lines.size());
}

// Opens the tray menu with a right click on the icon; a helper thread reads
// it and presses the keys.
std::vector<MenuLine> OpenTrayMenu(HWND main, std::vector<WPARAM> keys)
{
    std::vector<MenuLine> lines;
    {
        Helper helper([&lines, keys] {
            const HWND menuWindow = WaitForWindow(L"#32768");
            if (!menuWindow)
                return;
            lines = ReadMenu(reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0)));
            for (WPARAM key : keys)
                PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
        });
        SendMessageW(main, desktop::WM_TRAY_NOTIFY, 1, desktop::kRightButtonDown);
    }
    return lines;
}

// Runs a message box the program shows from a sent message; a helper thread
// reads its text and closes it.
std::u16string BoxShownBy(HWND window, UINT message, WPARAM wParam)
{
    std::u16string boxText;
    {
        Helper helper([&boxText] {
            const HWND box = WaitForWindow(L"#32770", L"Vizirivo Zivav");
            if (!box)
                return;
            boxText = TextOf(GetDlgItem(box, 0xFFFF));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        SendMessageW(window, message, wParam, 0);
    }
    return boxText;
}

} // namespace

WINE_TEST(TheTrayIconIs100FromVersion6AndElse101)
{
    // Wine reports 6.1.
    CHECK_EQ(DWORD{6}, ShellBinding::SystemMajorVersion());
    StartupSystem().LoadResourceLibrary();
    TrayStandIn tray;
    // The null driver hands the shell the same bits for either icon: the
    // handle tells them apart, the rest of the change is checked against
    // an add of the test's own.
    const struct {
        DWORD majorVersion;
        int icon;
        int otherIcon;
    } cases[] = {{6, IDI_PROGRAM, IDI_PROGRAM_CLASSIC}, {5, IDI_PROGRAM_CLASSIC, IDI_PROGRAM}};
    for (const auto& c : cases) {
        WindowSystemBinding windows;
        ResourceStringSource texts;
        ShellBinding shell(windows, texts, c.majorVersion);
        const HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        windows.Bind(desktop::DesktopWindow::Main, owner);
        CHECK(shell.TrayIcon() == LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(c.icon)));
        CHECK(shell.TrayIcon() != LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(c.otherIcon)));
        TrayStandIn::Changes().clear();
        shell.AddTrayIcon();
        shell.RemoveTrayIcon();
        const std::vector<TrayStandIn::Change>& changes = TrayStandIn::Changes();
        CHECK_EQ(size_t{2}, changes.size());
        if (changes.size() == 2) {
            CHECK(changes[0].what == NIM_ADD && changes[1].what == NIM_DELETE);
            CHECK(changes[0].data == TrayStandIn::ReferenceAdd(owner, c.icon).data);
        }
        windows.Bind(desktop::DesktopWindow::Main, nullptr);
        DestroyWindow(owner);
    }
}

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
    TrayStandIn tray;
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
    // The tray icon, on Wine's 6.1, is icon 100.
    CHECK(!TrayStandIn::Changes().empty() && TrayStandIn::Changes()[0].what == NIM_ADD &&
          TrayStandIn::Changes()[0].data == TrayStandIn::ReferenceAdd(main, IDI_PROGRAM).data);

    // Power notices and console session changes (Wine sends none): a suspend
    // or a disconnected console removes the icon; a resume or a connected
    // console asks for the connection's status; other notices do nothing.
    const struct {
        UINT message;
        WPARAM code;
        bool removesIcon;
        bool asksStatus;
    } notices[] = {
        {WM_POWERBROADCAST, 4, true, false},    {WM_POWERBROADCAST, 6, false, true},
        {WM_POWERBROADCAST, 7, false, true},    {WM_POWERBROADCAST, 18, false, true},
        {WM_POWERBROADCAST, 10, false, false},  {WM_WTSSESSION_CHANGE, 1, false, true},
        {WM_WTSSESSION_CHANGE, 2, true, false}, {WM_WTSSESSION_CHANGE, 5, false, false},
    };
    for (const auto& notice : notices) {
        TrayStandIn::Changes().clear();
        SendMessageW(main, notice.message, notice.code, 1);
        // Posts reach the window through a relay thread: wait a while for it.
        MSG status;
        bool asked = false;
        for (int i = 0; i < 50 && !asked; ++i) {
            asked = PeekMessageW(&status, main, desktop::WM_CONNECTION_STATUS, desktop::WM_CONNECTION_STATUS, PM_REMOVE);
            Sleep(10);
        }
        const bool removed = !TrayStandIn::Changes().empty() && TrayStandIn::Changes()[0].what == NIM_DELETE;
        CHECK_EQ(notice.removesIcon ? 1 : 0, removed ? 1 : 0);
        CHECK_EQ(notice.asksStatus ? 1 : 0, asked ? 1 : 0);
    }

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
    // first line chosen by keys arrives as event 137, then WM_NULL.
    SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
    std::vector<MenuLine> lines = OpenTrayMenu(main, {VK_DOWN, VK_RETURN});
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
    std::vector<MSG> queued;
    MSG message;
    while (PeekMessageW(&message, main, 0, 0, PM_REMOVE)) {
        queued.push_back(message);
        DispatchMessageW(&message);
    }
    size_t command = 0;
    while (command < queued.size() &&
           !(queued[command].message == WM_COMMAND && queued[command].wParam == desktop::APP_EVENT_SHOW_LOGIN))
        ++command;
    CHECK(command + 1 < queued.size() && queued[command + 1].message == WM_NULL);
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

    // A login the session reports as done (nothing listens: the test answers
    // for the worker) hides the dialog; the menu now offers to log out.
    SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, L"secret1");
    SendMessageW(login, WM_COMMAND, IDOK, 0);
    SendMessageW(login, desktop::WM_LOGIN_STATUS, 256, 0);
    CHECK(!IsWindowVisible(login));
    lines = OpenTrayMenu(main, {VK_ESCAPE});
    CHECK_EQ(size_t{6}, lines.size());
    if (lines.size() == 6) {
        CHECK(lines[0].grey && !lines[0].isDefault);
        CHECK(!lines[1].grey && lines[1].isDefault);
        CHECK(!lines[3].grey && !lines[4].grey && !lines[5].grey);
    }
    Pump(300);

    // With a password stored and automatic logins on, a manual login that
    // timer 7 gave up on shows 379 with timer 2's click pending. A late
    // status is ignored; the user's click comes before timer 2 and sends
    // the one login.
    const int loginsBefore = LogCount("Login with account anna");
    SendMessageW(login, WM_COMMAND, IDOK, 0);
    SendMessageW(login, WM_TIMER, desktop::TIMER_LOGIN_TIMEOUT, 0);
    CHECK(IsWindowVisible(login));
    CHECK_EQ(Resource(379), TextOf(status));
    SendMessageW(login, desktop::WM_LOGIN_STATUS, 256, 0);
    CHECK(IsWindowVisible(login));
    CHECK_EQ(Resource(379), TextOf(status));
    CHECK_EQ(1, LogCount("Login status 256 without a login running: ignored"));
    SendMessageW(GetDlgItem(login, IDOK), BM_CLICK, 0, 0);
    CHECK(!IsWindowEnabled(GetDlgItem(login, IDOK)));
    Sleep(1000);
    CHECK(!PeekMessageW(&message, login, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    Pump(2000);
    CHECK_EQ(loginsBefore + 2, LogCount("Login with account anna"));

    // The password-change result shows its box (closed by a helper thread).
    SendMessageW(login, WM_COMMAND, IDCANCEL, 0);
    CHECK_EQ(Resource(356), BoxShownBy(main, desktop::WM_PASSWORD_CHANGE_RESULT, 1));
    CHECK_EQ(Resource(355), BoxShownBy(main, desktop::WM_PASSWORD_CHANGE_RESULT, 0));

    // A second instance's quit message ends the program with 0.
    SendMessageW(main, desktop::WM_INSTANCE_QUIT, 0, 0);
    Pump(3000);
    CHECK(system.end.codes == std::vector<int>{0});
}
