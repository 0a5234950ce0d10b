// desktop_window_driver: drives the desktop program's windows from a test
// script, in the program's Wine prefix. Every wait is bounded (10 s).
//   wait-window <title>            prints the window once a top-level window has the title
//   count-windows <title>          prints how many top-level windows have the title
//   send <title> <message> [w] [l] sends the message to the window, prints the answer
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

std::string Text(HWND window)
{
    WCHAR text[512] = {};
    GetWindowTextW(window, text, 512);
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
    if (command == "answer-box")
        return AnswerBox();
    if (command == "stand-in" && argc == 3)
        return StandIn(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: desktop_window_driver wait-window|count-windows|send|answer-box|stand-in ...\n");
    return 2;
}
