// The sockets header must come before the Windows header.
#include <winsock2.h>

#include "framework/AfxStartup.h"

#include <commctrl.h>
#include <ole2.h>

#include "framework/AfxState.h"

BOOL AfxInitCommonControls(DWORD classes)
{
    INITCOMMONCONTROLSEX request{sizeof request, classes};
    return InitCommonControlsEx(&request);
}

BOOL AfxSocketInit()
{
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return FALSE;
    if (data.wVersion != MAKEWORD(2, 2)) {
        WSACleanup();
        return FALSE;
    }
    AfxAddExitCleanup([] { WSACleanup(); });
    return TRUE;
}

BOOL AfxOleInit()
{
    if (FAILED(OleInitialize(nullptr)))
        return FALSE;
    AfxAddExitCleanup([] { OleUninitialize(); });
    return TRUE;
}

BOOL AfxInitRichEdit2()
{
    // Kept loaded for the whole run: the control's class lives in it.
    static const HMODULE richEdit = LoadLibraryW(L"riched20.dll");
    return richEdit != nullptr;
}

BOOL AfxEnableControlContainer()
{
    return TRUE;
}
