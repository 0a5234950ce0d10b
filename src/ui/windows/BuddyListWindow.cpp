#include "ui/windows/BuddyListWindow.h"

#include <cstdlib>

#include "foundation/TpnLog.h"
#include "ui/core/DesktopMessages.h"

BOOL BuddyListWindow::Create()
{
    if (CreateEx(0, L"STATIC", L"Vizirivo Zivav Buddies", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr))
        return TRUE;
    TPN_LOG(TPN_ERROR, "The buddy list's window could not be made: error %u", static_cast<unsigned>(GetLastError()));
    return FALSE;
}

void BuddyListWindow::PopUpNearTray()
{
    TPN_LOG(TPN_INFO, "Buddy list: PopUpNearTray");
}

bool BuddyListWindow::GetOwnAttributes(AccountAttributes& attributes)
{
    if (!_own)
        return false;
    attributes = *_own;
    return true;
}

BOOL BuddyListWindow::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case desktop::WM_ROSTER_UPDATE:
        delete reinterpret_cast<RosterReport*>(wParam);
        break;
    case desktop::WM_ACCOUNT_ATTRIBUTES:
        delete reinterpret_cast<AccountAttributes*>(wParam);
        std::free(reinterpret_cast<char*>(lParam));
        break;
    case desktop::WM_MESSAGE_RECEIVED:
        delete reinterpret_cast<XmppMessage*>(wParam);
        break;
    case desktop::WM_PEER_CONNECTING:
    case desktop::WM_PEER_SUBSCRIBED:
    case desktop::WM_PEER_ONLINE:
    case desktop::WM_BUDDY_NOT_FOUND:
        break;
    default:
        return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
    *result = 0;
    return TRUE;
}
