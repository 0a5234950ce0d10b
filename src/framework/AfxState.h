// The module state (instance and resource handles, the application) and the
// thread state (current and last-sent message, the thread's windows), with
// the clean-up of per-thread and process-wide objects.
//
// Under Wine, thread_local and static destructors and atexit handlers run
// after Win32 is torn down, where window calls fail or end the process. So
// per-thread objects die at the end of their thread (an FlsAlloc callback, or
// the end of a thread started by AfxBeginThread, while user32 still serves
// it), and process-wide ones in AfxRunExitCleanup, which the application's
// run calls once it ends.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CWnd;
class CWinThread;
class CWinApp;

struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    HINSTANCE m_hCurrentResourceHandle = nullptr;
    CWinApp* m_pCurrentWinApp = nullptr;
};

AFX_MODULE_STATE* AfxGetModuleState();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);
// The module holding string id: the resource module, else the instance;
// null when neither has it.
HINSTANCE AfxFindStringResourceHandle(UINT id);

struct AFX_THREAD_STATE {
    MSG m_msgCur{};
    MSG m_lastSentMsg{};
    CWinThread* m_pCurrentWinThread = nullptr;
    // The window being created by CWnd::CreateEx, attached by the creation hook.
    CWnd* m_pWndInit = nullptr;
    // The thread's tooltip control and the tool it shows now (id -1: none).
    HWND m_hToolTip = nullptr;
    INT_PTR m_nLastHit = -1;
    TOOLINFOW m_lastInfo{};
    // The permanent handle map: windows are touched only from their own thread.
    std::unordered_map<HWND, CWnd*> m_permanentMap;
    // Per-thread objects in creation order, keyed by their CThreadLocal.
    std::vector<std::pair<const void*, std::shared_ptr<void>>> m_threadLocals;
};

// The calling thread's state, made on first use.
AFX_THREAD_STATE* AfxGetThreadState();

// Makes a message the thread's last-sent one while it is handled, so that
// code run on its behalf (Default, hook clients) sees it; the whole record
// before it is put back at the end.
class AfxLastSentScope {
public:
    AfxLastSentScope(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : m_state(AfxGetThreadState()), m_saved(m_state->m_lastSentMsg)
    {
        m_state->m_lastSentMsg.hwnd = window;
        m_state->m_lastSentMsg.message = message;
        m_state->m_lastSentMsg.wParam = wParam;
        m_state->m_lastSentMsg.lParam = lParam;
    }
    ~AfxLastSentScope() { m_state->m_lastSentMsg = m_saved; }
    AfxLastSentScope(const AfxLastSentScope&) = delete;
    AfxLastSentScope& operator=(const AfxLastSentScope&) = delete;

private:
    AFX_THREAD_STATE* m_state;
    MSG m_saved;
};
// Destroys the calling thread's per-thread objects (newest first) and its
// state. Runs by itself at the end of every thread that has a state.
void AfxTermThread();

// One object of T per thread, made on first use, destroyed at the end of its
// thread (or earlier by DestroyForThisThread, for an ordered shutdown).
template <class T>
class CThreadLocal {
public:
    T* GetData()
    {
        auto& slots = AfxGetThreadState()->m_threadLocals;
        for (auto& [key, object] : slots)
            if (key == this)
                return static_cast<T*>(object.get());
        auto object = std::make_shared<T>();
        slots.emplace_back(this, object);
        return object.get();
    }
    T* operator->() { return GetData(); }
    void DestroyForThisThread()
    {
        auto& slots = AfxGetThreadState()->m_threadLocals;
        std::shared_ptr<void> doomed;
        for (auto it = slots.begin(); it != slots.end(); ++it) {
            if (it->first == this) {
                doomed = std::move(it->second);
                slots.erase(it);
                break;
            }
        }
        // Destroyed outside the list: the destructor may use other slots.
    }
};

// Adds a clean-up step; AfxRunExitCleanup runs the steps in the reverse order
// of registration. Registration may come from static initialisers.
void AfxAddExitCleanup(std::function<void()> step);
// Runs the exit clean-up (once), then the calling thread's per-thread objects.
void AfxRunExitCleanup();

// One process-wide object of T, made on first use, destroyed by the exit
// clean-up.
template <class T>
class CProcessLocal {
public:
    T* GetData()
    {
        if (!m_object) {
            m_object = std::make_unique<T>();
            AfxAddExitCleanup([this] { m_object.reset(); });
        }
        return m_object.get();
    }
    T* operator->() { return GetData(); }

private:
    std::unique_ptr<T> m_object;
};
