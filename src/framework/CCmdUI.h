// CCmdUI: the state of one command's user-interface item (a menu item, a
// control, a bar button), set by the update handlers during idle update.
#pragma once

#include <windows.h>

class CCmdTarget;
class CWnd;

class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    // The base class acts on m_pOther, a child window, when there is one.
    virtual void Enable(BOOL on = TRUE);
    // 0 unchecked, 1 checked, 2 indeterminate.
    virtual void SetCheck(int check = 1);
    virtual void SetText(const WCHAR* text);

    // Offers the update to target; when nobody handles it and
    // disableIfNoHandler is set, enables the item exactly when target has a
    // handler for the command. TRUE when an update handler ran.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
};
