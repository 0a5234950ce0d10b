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
    // Looked up by name, not imported: importing ws2_32 would bind the
    // socket calls of the host-compiled libraries linked into the same
    // module (socket, connect, recv...) to Windows sockets instead of the C
    // library's, and those run on threads Wine does not know.
    const HMODULE sockets = LoadLibraryW(L"ws2_32.dll");
    if (!sockets)
        return FALSE;
    using Startup = int(WINAPI*)(WORD, WSADATA*);
    using Cleanup = int(WINAPI*)();
    const auto startup = reinterpret_cast<Startup>(reinterpret_cast<void*>(GetProcAddress(sockets, "WSAStartup")));
    const auto cleanup = reinterpret_cast<Cleanup>(reinterpret_cast<void*>(GetProcAddress(sockets, "WSACleanup")));
    WSADATA data{};
    if (!startup || !cleanup || startup(MAKEWORD(2, 2), &data) != 0)
        return FALSE;
    if (data.wVersion != MAKEWORD(2, 2)) {
        cleanup();
        return FALSE;
    }
    AfxAddExitCleanup([cleanup] { cleanup(); });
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
