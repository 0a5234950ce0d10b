/*
 * Wraps one menu handle. Attach refuses a null handle or a second handle while one is held. Detach
 * gives the handle up and leaves the object empty. DestroyMenu detaches before destroying, so the
 * object is empty afterwards even if the destroy call fails.
 */
#include "framework/CMenu.h"

#include "framework/AfxState.h"
#include "framework/CWnd.h"

BOOL CMenu::Attach(HMENU menu)
{
    if (!menu || m_hMenu)
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    const HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::LoadMenu(UINT id)
{
    return Attach(::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)));
}

BOOL CMenu::DestroyMenu()
{
    return m_hMenu ? ::DestroyMenu(Detach()) : FALSE;
}

CString CMenu::GetMenuString(UINT item, UINT flags) const
{
    // The first call passes no buffer and returns the length in characters, without the
    // terminator. The second call gets length + 1 so the terminator fits, and ReleaseBuffer trims
    // the text to the count actually copied.
    const int length = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
    CString text;
    if (length > 0) {
        char16_t* buffer = text.GetBufferSetLength(length);
        text.ReleaseBuffer(::GetMenuStringW(m_hMenu, item, reinterpret_cast<WCHAR*>(buffer), length + 1, flags));
    }
    return text;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect)
{
    // A null owner is passed on as a null window handle.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
