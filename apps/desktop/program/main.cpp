// The desktop program VizirivoZivav: its one application object runs the
// start-up, then the main window's message loop until the program ends
// itself (it never returns from a quit).
#include <windows.h>

#include "framework/CWinThread.h"
#include "ui/windows/AppMain.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    static AppMain app;
    return AfxWinMain(instance, nullptr, GetCommandLineW(), show);
}
