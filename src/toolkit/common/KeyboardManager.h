// The thread's keyboard hooks: while at least one client wants keys (menus
// and popup bars in keyboard mode), every key press of the thread is offered
// to the clients, and Alt or a switch to another application ends the
// tracking of the open menus.
//
// One per thread, made on first use and destroyed, with its hooks, when the
// thread ends.
#pragma once

#include <windows.h>

#include "framework/CList.h"
#include "toolkit/common/HookManager.h"

class CWtpKeyboardManager {
public:
    CWtpKeyboardManager() = default;
    ~CWtpKeyboardManager();
    CWtpKeyboardManager(const CWtpKeyboardManager&) = delete;
    CWtpKeyboardManager& operator=(const CWtpKeyboardManager&) = delete;

    // The calling thread's manager; never null.
    static CWtpKeyboardManager* Instance();

    // The hooks exist exactly while there are clients.
    void HookKeyboard(CWtpHookManagerHookAble* pHook);
    void UnhookKeyboard(CWtpHookManagerHookAble* pHook);
    // Asks the clients, last added first, with no window: the first answer
    // other than 0 decides (2 lets the key pass); TRUE: the key is eaten.
    BOOL ProcessKeyboardHooks(UINT nMessage, WPARAM wParam, LPARAM lParam);

    HHOOK GetKeyboardHook() const { return m_hHookKeyboard; }
    HHOOK GetCallWndProcHook() const { return m_hHookCallWndProc; }

private:
    static LRESULT CALLBACK KeyboardProc(int nCode, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CallWndProc(int nCode, WPARAM wParam, LPARAM lParam);
    void RemoveHooks();

    HHOOK m_hHookKeyboard = nullptr;
    HHOOK m_hHookCallWndProc = nullptr;
    CList<CWtpHookManagerHookAble*, CWtpHookManagerHookAble*> m_lstKeyboardHooks{10};
};
