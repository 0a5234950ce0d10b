// Real input for the toolkit's Winelib tests: SendInput moves the cursor,
// clicks and presses keys (posted key messages never reach keyboard hooks),
// and the thread's messages are pumped until a condition holds. Input is
// desktop-wide: programs that use it hold the test run's input lock.
#pragma once

#include <windows.h>

#include <functional>

// Moves the cursor to a screen point.
void MoveCursorTo(int x, int y);
// Presses or releases the left button where the cursor is.
void PressLeftButton(bool down);
// A left click at a screen point.
void ClickAt(int x, int y);
// A key going down or up.
void SendKey(WORD key, bool down);

// Pumps the thread's messages until no input is waiting for it: the hooks
// have seen every message sent so far (a second at most).
void PumpInput();
// Pumps the thread's messages for that long.
void PumpFor(DWORD milliseconds);
// Pumps until done() holds (TRUE) or the time is up (FALSE).
bool PumpUntil(const std::function<bool()>& done, DWORD limit);

// Registers a window class of this program (again: nothing happens) and
// answers its name.
const wchar_t* TestWindowClass(const wchar_t* name, WNDPROC procedure, int background = COLOR_HIGHLIGHT);
// A plain window class (DefWindowProcW) that WindowFromPoint finds.
const wchar_t* PlainWindowClass();
