/*
 * Per-thread keyboard and call-window hooks that route key presses to a list of hook clients and
 * end menu tracking through the mouse manager. HookKeyboard installs both hooks on the first
 * client and UnhookKeyboard drops them when the list empties. The keyboard hook asks
 * CWtpInputRules what a key message is, then tells the mouse manager tracking is lost, offers the
 * key to the clients, or passes it on. The call-window hook only watches for the application being
 * deactivated.
 */
#include "toolkit/common/KeyboardManager.h"

#include <vector>

#include "framework/AfxState.h"
#include "framework/EntryBarrier.h"
#include "toolkit/common/InputRules.h"
#include "toolkit/common/MouseManager.h"

namespace {

// One manager per thread, so the hooks are set for the current thread id only and their static
// procedures reach the right list through Instance.
CThreadLocal<CWtpKeyboardManager> g_keyboardManager;

}  // namespace

CWtpKeyboardManager::~CWtpKeyboardManager() { RemoveHooks(); }

CWtpKeyboardManager* CWtpKeyboardManager::Instance() { return g_keyboardManager.GetData(); }

void CWtpKeyboardManager::HookKeyboard(CWtpHookManagerHookAble* pHook) {
    if (!pHook)
        return;
    const HINSTANCE instance = AfxGetInstanceHandle();
    const DWORD thread = ::GetCurrentThreadId();
    // Each hook is set once; a failed set leaves the handle null, so it is tried again when the
    // next client is added.
    if (!m_hHookKeyboard)
        m_hHookKeyboard = ::SetWindowsHookExW(WH_KEYBOARD, &KeyboardProc, instance, thread);
    if (!m_hHookCallWndProc)
        m_hHookCallWndProc = ::SetWindowsHookExW(WH_CALLWNDPROC, &CallWndProc, instance, thread);
    // A client already listed is not added twice, so a single UnhookKeyboard takes it out.
    if (!m_lstKeyboardHooks.Find(pHook))
        m_lstKeyboardHooks.AddTail(pHook);
}

void CWtpKeyboardManager::UnhookKeyboard(CWtpHookManagerHookAble* pHook) {
    if (POSITION position = m_lstKeyboardHooks.Find(pHook))
        m_lstKeyboardHooks.RemoveAt(position);
    // Also reached when pHook was not listed, so calling it with an empty list just clears any
    // hooks still set.
    if (m_lstKeyboardHooks.IsEmpty())
        RemoveHooks();
}

void CWtpKeyboardManager::RemoveHooks() {
    if (m_hHookKeyboard)
        ::UnhookWindowsHookEx(m_hHookKeyboard);
    if (m_hHookCallWndProc)
        ::UnhookWindowsHookEx(m_hHookCallWndProc);
    // Nulled after unhooking so the next HookKeyboard sets fresh hooks and the destructor does not
    // unhook the same handles again.
    m_hHookKeyboard = nullptr;
    m_hHookCallWndProc = nullptr;
}

BOOL CWtpKeyboardManager::ProcessKeyboardHooks(UINT nMessage, WPARAM wParam, LPARAM lParam) {
    // A client may leave (or close the menu) while it handles the key: the
    // offer goes to those listed when it began and still listed.
    std::vector<CWtpHookManagerHookAble*> clients;
    // Walks from tail to head so the client added last is asked first.
    for (POSITION position = m_lstKeyboardHooks.GetTailPosition(); position;)
        clients.push_back(m_lstKeyboardHooks.GetPrev(position));
    for (CWtpHookManagerHookAble* client : clients) {
        if (!m_lstKeyboardHooks.Find(client))
            continue;
        // Each client gets its own copy of the key and flags, so a change one client makes is not
        // seen by the next.
        WPARAM key = wParam;
        LPARAM flags = lParam;
        LRESULT result = 0;
        const int answer = client->OnHookMessage(nullptr, nMessage, key, flags, result);
        // Answer 1 eats the key (TRUE) and 2 lets it pass (FALSE); a 0 moves on to the next
        // client.
        if (answer != 0)
            return answer != 2;
    }
    // No client decided, yet the key is still eaten; this also holds when every listed client left
    // before being asked.
    return TRUE;
}

LRESULT CALLBACK CWtpKeyboardManager::KeyboardProc(int nCode, WPARAM wParam, LPARAM lParam) {
    return AfxGuardEntry("CWtpKeyboardManager::KeyboardProc", LRESULT{0}, [&]() -> LRESULT {
        CWtpKeyboardManager* self = Instance();
        // Only real actions with clients listed are examined; otherwise, and for a key classed as
        // pass, the hook chain continues.
        if (nCode == HC_ACTION && !self->m_lstKeyboardHooks.IsEmpty()) {
            CWtpMouseManager* mouse = CWtpMouseManager::Instance();
            switch (CWtpInputRules::ClassifyKey(static_cast<UINT>(wParam), static_cast<uint32_t>(lParam),
                                                mouse->GetTrackingLock())) {
            case CWtpInputRules::keyEndTracking:
                mouse->SendTrackLost();
                // Returning nonzero keeps the Alt press from reaching its window.
                return 1;
            case CWtpInputRules::keyOffer:
                // A key-up is always classed as pass, so only presses reach here and WM_KEYDOWN is
                // what the clients are told.
                if (self->ProcessKeyboardHooks(WM_KEYDOWN, wParam, lParam))
                    return 1;
                break;
            case CWtpInputRules::keyPass:
                break;
            }
        }
        return ::CallNextHookEx(self->m_hHookKeyboard, nCode, wParam, lParam);
    });
}

LRESULT CALLBACK CWtpKeyboardManager::CallWndProc(int nCode, WPARAM wParam, LPARAM lParam) {
    return AfxGuardEntry("CWtpKeyboardManager::CallWndProc", LRESULT{0}, [&]() -> LRESULT {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // An application losing activation (wParam FALSE) ends tracking; the message itself still
        // goes on down the chain.
        if (nCode == HC_ACTION && call->message == WM_ACTIVATEAPP && !call->wParam)
            CWtpMouseManager::Instance()->SendTrackLost();
        return ::CallNextHookEx(Instance()->m_hHookCallWndProc, nCode, wParam, lParam);
    });
}
