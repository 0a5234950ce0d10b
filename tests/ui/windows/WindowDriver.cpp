// desktop_window_driver: drives the desktop program's windows from a test
// script, in the program's Wine prefix. Every wait is bounded (10 s).
//   wait-window <title>            prints the window once a top-level window has the title
//   count-windows <title>          prints how many top-level windows have the title
//   send <title> <message> [w] [l] sends the message to the window, prints the answer
//   command <title> <id>           sends WM_COMMAND id (a menu's or accelerator's) to the window
//   text <title> <id>              prints the text of the window's control id
//   set-text <title> <id> <text>   sets the control's text as typing would (its EN_CHANGE follows)
//   check <title> <id>             prints the check box's state (0, 1 or 2)
//   set-check <title> <id> <0|1>   clicks the check box when its state differs
//   enabled <title> <id>           prints 1 when the control is enabled, else 0
//   click <title> <id>             clicks the control (a button; else its STN_CLICKED)
//   menu [key...]                  waits for a tracked popup menu, prints a line per item
//                                  ("text|grey|default", "-" for a separator; none when
//                                  Wine cannot read the menu of another process), then
//                                  presses the keys (up, down, return, escape) and
//                                  prints "answered"
//   answer-box                     waits for a message box, prints "caption|text", presses its first button
//   stand-in <seconds>             a window titled "Vizirivo Zivav Tray" that never closes; at
//                                  the end prints "quit <n> close <n>"
// Exit code 0 on success, 1 when what was waited for did not come.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winelib/WideText.h"

namespace {

constexpr UINT kInstanceQuit = 1027;

// Asked of the window itself: GetWindowTextW of another process's control
// gives the text it was created with, not what an edit box holds.
std::string Text(HWND window)
{
    WCHAR text[512] = {};
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Utf8FromWide(text);
}

HWND WaitForTitle(const std::u16string& title)
{
    for (int i = 0; i < 1000; ++i) {
        if (HWND window = FindWindowW(nullptr, AsWide(title)))
            return window;
        Sleep(10);
    }
    return nullptr;
}

int CountTitle(const std::u16string& title)
{
    int count = 0;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, nullptr, AsWide(title))) != nullptr)
        ++count;
    return count;
}

// A visible dialog with a message box's text control (0xFFFF) and a button.
HWND FindBox()
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"#32770", nullptr)) != nullptr) {
        if (IsWindowVisible(window) && GetDlgItem(window, 0xFFFF) && (GetDlgItem(window, IDOK) || GetDlgItem(window, IDCANCEL)))
            return window;
    }
    return nullptr;
}

int AnswerBox()
{
    for (int i = 0; i < 3000; ++i) {
        if (HWND box = FindBox()) {
            std::printf("%s|%s\n", Text(box).c_str(), Text(GetDlgItem(box, 0xFFFF)).c_str());
            std::fflush(stdout);
            PostMessageW(box, WM_COMMAND, GetDlgItem(box, IDOK) ? IDOK : IDCANCEL, 0);
            return 0;
        }
        Sleep(10);
    }
    return 1;
}

// The control id of the window titled title; null after printing why.
HWND Control(const char* title, const char* id)
{
    const HWND window = WaitForTitle(WideFromUtf8(title));
    const HWND control = window ? GetDlgItem(window, std::atoi(id)) : nullptr;
    if (!control)
        std::fprintf(stderr, "no control %s in <%s>\n", id, title);
    return control;
}

bool IsButton(HWND control)
{
    WCHAR className[32] = {};
    GetClassNameW(control, className, 32);
    return lstrcmpiW(className, L"Button") == 0;
}

void Click(HWND control)
{
    if (IsButton(control)) {
        SendMessageW(control, BM_CLICK, 0, 0);
        return;
    }
    // A static with SS_NOTIFY tells its parent of a click this way.
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), STN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
}

// A visible tracked popup menu's window.
HWND WaitForMenu()
{
    for (int i = 0; i < 1000; ++i) {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"#32768", nullptr)) != nullptr) {
            if (IsWindowVisible(window))
                return window;
        }
        Sleep(10);
    }
    return nullptr;
}

int AnswerMenu(int keyCount, char** keys)
{
    const HWND window = WaitForMenu();
    if (!window)
        return 1;
    const HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    const UINT defaultId = GetMenuDefaultItem(menu, FALSE, 0);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            std::printf("-\n");
            continue;
        }
        WCHAR text[256] = {};
        GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
        std::printf("%s|%d|%d\n", Utf8FromWide(text).c_str(), (state & MF_GRAYED) ? 1 : 0,
                    defaultId != static_cast<UINT>(-1) && GetMenuItemID(menu, i) == defaultId ? 1 : 0);
    }
    std::fflush(stdout);
    for (int i = 0; i < keyCount; ++i) {
        const std::string key = keys[i];
        const WPARAM code = key == "up" ? VK_UP : key == "down" ? VK_DOWN : key == "return" ? VK_RETURN : VK_ESCAPE;
        PostMessageW(window, WM_KEYDOWN, code, 0);
    }
    std::printf("answered\n");
    return 0;
}

int g_quits = 0;
int g_closes = 0;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kInstanceQuit) {
        ++g_quits;
        return 0;
    }
    if (message == WM_CLOSE) {
        ++g_closes;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int StandIn(int seconds)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &StandInProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TpnTrayStandIn";
    RegisterClassW(&windowClass);
    CreateWindowExW(0, L"TpnTrayStandIn", L"Vizirivo Zivav Tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                    windowClass.hInstance, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (GetTickCount() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    std::printf("quit %d close %d\n", g_quits, g_closes);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "wait-window" && argc == 3) {
        const HWND window = WaitForTitle(WideFromUtf8(argv[2]));
        std::printf("%p\n", static_cast<void*>(window));
        return window ? 0 : 1;
    }
    if (command == "count-windows" && argc == 3) {
        std::printf("%d\n", CountTitle(WideFromUtf8(argv[2])));
        return 0;
    }
    if (command == "send" && argc >= 4) {
        const HWND window = WaitForTitle(WideFromUtf8(argv[2]));
        if (!window)
            return 1;
        const WPARAM wParam = argc > 4 ? std::strtoull(argv[4], nullptr, 0) : 0;
        const LPARAM lParam = argc > 5 ? std::strtoll(argv[5], nullptr, 0) : 0;
        std::printf("%ld\n", static_cast<long>(
                                 SendMessageW(window, static_cast<UINT>(std::strtoul(argv[3], nullptr, 0)), wParam, lParam)));
        return 0;
    }
    if (command == "command" && argc == 4) {
        const HWND window = WaitForTitle(WideFromUtf8(argv[2]));
        if (!window)
            return 1;
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(std::atoi(argv[3]), 0), 0);
        return 0;
    }
    if ((command == "text" || command == "check" || command == "enabled" || command == "click") && argc == 4) {
        const HWND control = Control(argv[2], argv[3]);
        if (!control)
            return 1;
        if (command == "text")
            std::printf("%s\n", Text(control).c_str());
        else if (command == "check")
            std::printf("%ld\n", static_cast<long>(SendMessageW(control, BM_GETCHECK, 0, 0)));
        else if (command == "enabled")
            std::printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
        else
            Click(control);
        return 0;
    }
    if (command == "set-text" && argc == 5) {
        const HWND control = Control(argv[2], argv[3]);
        if (!control)
            return 1;
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(AsWide(WideFromUtf8(argv[4]))));
        return 0;
    }
    if (command == "set-check" && argc == 5) {
        const HWND control = Control(argv[2], argv[3]);
        if (!control)
            return 1;
        if (SendMessageW(control, BM_GETCHECK, 0, 0) != std::atoi(argv[4]))
            Click(control);
        return 0;
    }
    if (command == "menu")
        return AnswerMenu(argc - 2, argv + 2);
    if (command == "answer-box")
        return AnswerBox();
    if (command == "stand-in" && argc == 3)
        return StandIn(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: desktop_window_driver wait-window|count-windows|send|command|text|set-text|check|set-check|"
                         "enabled|click|menu|answer-box|stand-in ...\n");
    return 2;
}
