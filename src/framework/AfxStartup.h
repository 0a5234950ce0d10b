// The start-up of a desktop program's support: common controls, sockets,
// OLE, the rich-edit control and control containment. Each answers FALSE
// when its part is unavailable, for the caller's own message. What needs
// undoing is undone by the exit clean-up of the application's run.
#pragma once

#include <windows.h>

// Registers the common control classes of the mask (ICC_ values).
BOOL AfxInitCommonControls(DWORD classes);
// Windows sockets 2.2.
BOOL AfxSocketInit();
// OLE for the calling (main) thread.
BOOL AfxOleInit();
// Loads riched20, whose window class the rich-edit wrapper uses.
BOOL AfxInitRichEdit2();
// Dialogs may hold controls hosted through OLE; the HTML dialogs stand in
// without a browser, so there is nothing more to prepare than OLE itself.
BOOL AfxEnableControlContainer();
