#include "toolkit/common/HookManager.h"

#include <vector>

#include "framework/AfxState.h"
#include "framework/EntryBarrier.h"
#include "toolkit/common/SysApi.h"

namespace {

// The procedure the sink procedure replaced, kept on the window while the
// sink procedure is in its chain.
const WCHAR kPreviousProperty[] = L"TpnHookSinkPrevious";

CWtpHookManager* g_pLiveManager = nullptr;

WNDPROC StoredPrevious(HWND hWnd) { return reinterpret_cast<WNDPROC>(::GetPropW(hWnd, kPreviousProperty)); }

LRESULT CallPrevious(WNDPROC previous, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const SysApi& api = GetSysApi();
    return previous ? api.CallWindowProcW(previous, hWnd, message, wParam, lParam)
                    : api.DefWindowProcW(hWnd, message, wParam, lParam);
}

// Counts a message of a sink; a sink removed meanwhile is freed when its
// last message ends.
class BusyScope {
public:
    explicit BusyScope(CWtpHookManager::CHookSink* sink) : m_sink(sink) { ++m_sink->m_nBusy; }
    ~BusyScope() {
        if (--m_sink->m_nBusy == 0 && m_sink->m_bRemoved)
            delete m_sink;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CWtpHookManager::CHookSink* m_sink;
};

}  // namespace

int CWtpHookManager::CHookSink::Find(CWtpHookManagerHookAble* pClient) const {
    for (int i = 0; i < GetSize(); ++i)
        if (GetAt(i) == pClient)
            return i;
    return -1;
}

CWtpHookManager::~CWtpHookManager() {
    while (!m_mapHooks.IsEmpty()) {
        POSITION position = m_mapHooks.GetStartPosition();
        HWND hWnd;
        CHookSink* sink;
        m_mapHooks.GetNextAssoc(position, hWnd, sink);
        DeleteSink(sink);
    }
    if (g_pLiveManager == this)
        g_pLiveManager = nullptr;
}

CWtpHookManager* CWtpHookManager::Instance() {
    static CProcessLocal<CWtpHookManager> manager;
    g_pLiveManager = manager.GetData();
    return g_pLiveManager;
}

CWtpHookManager::CHookSink* CWtpHookManager::Lookup(HWND hWnd) const {
    CHookSink* sink = nullptr;
    return m_mapHooks.Lookup(hWnd, sink) ? sink : nullptr;
}

void CWtpHookManager::SetHook(HWND hWnd, CWtpHookManagerHookAble* pHook) {
    if (!pHook || !::IsWindow(hWnd))
        return;
    CHookSink* sink = Lookup(hWnd);
    if (!sink) {
        // A pass-through sink procedure left behind a later subclass is still
        // in the chain: it serves the new sink.
        WNDPROC previous = StoredPrevious(hWnd);
        if (!previous) {
            previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
            ::SetPropW(hWnd, kPreviousProperty, reinterpret_cast<HANDLE>(previous));
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWndProc));
        }
        sink = new CHookSink(hWnd, previous);
        m_mapHooks.SetAt(hWnd, sink);
    }
    if (sink->Find(pHook) < 0)
        sink->Add(pHook);
}

void CWtpHookManager::Remove(HWND hWnd, CWtpHookManagerHookAble* pHook) {
    CHookSink* sink = Lookup(hWnd);
    if (!sink || sink->Find(pHook) < 0)
        return;
    Detach(sink, pHook);
    if (pHook->m_bAutoDelete) {
        // A deleted client must not stay listed on another window.
        DetachEverywhere(pHook);
        delete pHook;
    }
}

void CWtpHookManager::RemoveAll(CWtpHookManagerHookAble* pHook) {
    if (DetachEverywhere(pHook) && pHook->m_bAutoDelete)
        delete pHook;
}

void CWtpHookManager::RemoveHook(HWND hWnd) {
    if (CHookSink* sink = Lookup(hWnd))
        DeleteSink(sink);
}

void CWtpHookManager::Detach(CHookSink* pSink, CWtpHookManagerHookAble* pHook) {
    const int index = pSink->Find(pHook);
    if (index < 0)
        return;
    pSink->RemoveAt(index);
    if (pSink->IsEmpty())
        DeleteSink(pSink);
}

BOOL CWtpHookManager::DetachEverywhere(CWtpHookManagerHookAble* pHook) {
    std::vector<CHookSink*> holders;
    for (POSITION position = m_mapHooks.GetStartPosition(); position;) {
        HWND hWnd;
        CHookSink* sink;
        m_mapHooks.GetNextAssoc(position, hWnd, sink);
        if (sink->Find(pHook) >= 0)
            holders.push_back(sink);
    }
    for (CHookSink* sink : holders)
        Detach(sink, pHook);
    return !holders.empty();
}

void CWtpHookManager::DeleteSink(CHookSink* pSink) {
    const HWND hWnd = pSink->m_hWnd;
    m_mapHooks.RemoveKey(hWnd);
    pSink->m_bRemoved = TRUE;
    // Only while it is on top: a subclass made later keeps the sink procedure
    // under it as a pass-through, and the window keeps its previous procedure.
    if (::IsWindow(hWnd) &&
        reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == &HookWndProc) {
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pSink->m_pOldWndProc));
        ::RemovePropW(hWnd, kPreviousProperty);
    }
    std::vector<CWtpHookManagerHookAble*> clients(pSink->GetData(), pSink->GetData() + pSink->GetSize());
    pSink->RemoveAll();
    if (pSink->m_nBusy == 0)
        delete pSink;
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if ((*it)->m_bAutoDelete) {
            DetachEverywhere(*it);
            delete *it;
        }
    }
}

LRESULT CALLBACK CWtpHookManager::HookWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return AfxGuardEntry("CWtpHookManager::HookWndProc", LRESULT{0}, [&]() -> LRESULT {
        AfxLastSentScope scope(hWnd, message, wParam, lParam);
        if (CHookSink* sink = g_pLiveManager ? g_pLiveManager->Lookup(hWnd) : nullptr)
            return g_pLiveManager->OfferToClients(sink, message, wParam, lParam);
        // No sink any more: the message goes on as if the sink procedure
        // were not there.
        const WNDPROC previous = StoredPrevious(hWnd);
        if (message == WM_NCDESTROY)
            ::RemovePropW(hWnd, kPreviousProperty);
        return CallPrevious(previous, hWnd, message, wParam, lParam);
    });
}

LRESULT CWtpHookManager::OfferToClients(CHookSink* pSink, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND hWnd = pSink->m_hWnd;
    const WNDPROC previous = pSink->m_pOldWndProc;
    BusyScope busy(pSink);
    if (message == WM_NCDESTROY) {
        DeleteSink(pSink);
        ::RemovePropW(hWnd, kPreviousProperty);
        return CallPrevious(previous, hWnd, message, wParam, lParam);
    }
    // Clients may leave (or join) while one of them handles the message: the
    // offer goes to those attached when it began and still attached.
    const std::vector<CWtpHookManagerHookAble*> clients(pSink->GetData(), pSink->GetData() + pSink->GetSize());
    LRESULT result = 0;
    for (auto it = clients.rbegin(); it != clients.rend() && !pSink->m_bRemoved; ++it) {
        if (pSink->Find(*it) < 0)
            continue;
        const int answer = (*it)->OnHookMessage(hWnd, message, wParam, lParam, result);
        if (answer == 1)
            return result;
        if (answer == 2)
            break;
    }
    // A client may have destroyed the window: nothing is left to call.
    if (!::IsWindow(hWnd))
        return result;
    return CallPrevious(previous, hWnd, message, wParam, lParam);
}
