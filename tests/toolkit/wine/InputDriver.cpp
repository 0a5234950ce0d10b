/*
 * Turns screen points, left-button changes and key changes into single SendInput events, and runs
 * the thread's message loop until a condition holds or a time limit passes. Cursor moves scale
 * pixels to absolute coordinates by the primary screen's size, and ClickAt chains a move, a press
 * and a release. PumpInput, PumpFor and PumpUntil share one loop, so events sent here are only
 * handled once the caller pumps. The window class helpers register a class and return its name for
 * CreateWindowExW.
 */
#include "InputDriver.h"

namespace {

void Send(INPUT input) { ::SendInput(1, &input, sizeof input); }

// Absolute coordinates run from 0 to 65535 over the primary screen.
LONG Normalised(int value, int extent) { return static_cast<LONG>((value * 65536 + extent - 1) / extent); }

}  // namespace

void MoveCursorTo(int x, int y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Normalised rounds up: on a 1024-pixel-wide screen, x 321 gives (321*65536+1023)/1024 =
    // 20544, and 20544*1024/65536 is exactly 321.
    input.mi.dx = Normalised(x, ::GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = Normalised(y, ::GetSystemMetrics(SM_CYSCREEN));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    Send(input);
}

void PressLeftButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    Send(input);
}

void ClickAt(int x, int y) {
    MoveCursorTo(x, y);
    PressLeftButton(true);
    PressLeftButton(false);
}

void SendKey(WORD key, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    Send(input);
}

void PumpInput() {
    // The high word of GetQueueStatus lists the kinds of messages now in the queue, so zero means
    // nothing is left to handle; otherwise it gives up after 1000 ms.
    PumpUntil([] { return HIWORD(::GetQueueStatus(QS_ALLINPUT)) == 0; }, 1000);
}

// A condition that never holds makes PumpUntil run the full time and return false.
void PumpFor(DWORD milliseconds) { PumpUntil([] { return false; }, milliseconds); }

bool PumpUntil(const std::function<bool()>& done, DWORD limit) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Checked after the queue is drained, so a condition met by queued messages returns true
        // even with a limit of 0.
        if (done())
            return true;
        // Unsigned subtraction keeps the elapsed time right when GetTickCount wraps around.
        if (::GetTickCount() - start >= limit)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

const wchar_t* TestWindowClass(const wchar_t* name, WNDPROC procedure, int background) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = ::GetSysColorBrush(background);
    ::RegisterClassW(&windowClass);
    return name;
}

const wchar_t* PlainWindowClass() { return TestWindowClass(L"TpnToolkitPlainWindow", ::DefWindowProcW); }
