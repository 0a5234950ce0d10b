/*
 * Each thread gets its own manager the first time it calls Instance, and making it installs a
 * WH_MOUSE hook for that thread. MouseProc first asks CWtpInputRules whether to eat the message.
 * While any bar is tracked, it then passes the message to ExamineMessage. There, the last-added
 * bar under the point takes the message; failing that, a trusted window leaves things as they are;
 * otherwise each bar reacts by getting a move or by ending all tracking. Bars may leave
 * m_arrTracked from inside EndTracking, so every walk re-checks membership. TrackMouseLeave runs a
 * separate 50 ms timer on one watched window at a time.
 */
#include "toolkit/common/MouseManager.h"

#include <atomic>
#include <vector>

#include "framework/AfxState.h"
#include "framework/CWnd.h"
#include "framework/EntryBarrier.h"
#include "toolkit/common/InputRules.h"

namespace {

// The last mouse position any thread's hook saw: a move repeated there is
// eaten while bars are tracked.
std::atomic<POINT> g_lastPosition{POINT{0, 0}};

// Maps a hook message to a rule kind: left and right client presses are client presses; middle and
// every non-client press are other presses; only left releases count as left up, while right
// releases, wheel and anything else are mouseOther.
CWtpInputRules::MouseKind KindOf(WPARAM message) {
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        return CWtpInputRules::mouseMove;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        return CWtpInputRules::mouseClientPress;
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        return CWtpInputRules::mouseOtherPress;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        return CWtpInputRules::mouseLeftUp;
    default:
        return CWtpInputRules::mouseOther;
    }
}

// Searches by pointer identity; SetTrack uses it to keep each bar listed once, and the walks use
// it to skip bars already removed.
BOOL Contains(const CWtpMouseManager::CTrackArray& bars, CWtpTrackedBar* bar) {
    for (int i = 0; i < bars.GetSize(); ++i)
        if (bars[i] == bar)
            return TRUE;
    return FALSE;
}

CThreadLocal<CWtpMouseManager> g_mouseManager;

}  // namespace

CWtpMouseManager::CWtpMouseManager() {
    // The hook is bound to the current thread with no module, so MouseProc sees only this thread's
    // messages; a failure leaves m_hHookMouse null, and the destructor then skips unhooking.
    m_hHookMouse = ::SetWindowsHookExW(WH_MOUSE, &MouseProc, nullptr, ::GetCurrentThreadId());
}

CWtpMouseManager::~CWtpMouseManager() {
    if (m_hHookMouse)
        ::UnhookWindowsHookEx(m_hHookMouse);
    // A timer left on a live window would make a manager again.
    StopLeaveWatch();
}

CWtpMouseManager* CWtpMouseManager::Instance() { return g_mouseManager.GetData(); }

void CWtpMouseManager::SetTrack(CWtpTrackedBar* pBar) {
    // When the first bar starts tracking while a different bar holds the hot-tracked selection,
    // that selection is cleared with SetSelected(-1); the same bar keeps its selection.
    if (m_arrTracked.IsEmpty() && m_pSelected && m_pSelected != pBar)
        m_pSelected->SetSelected(-1);
    // Duplicates are ignored, so a single RemoveTrack undoes any number of SetTrack calls for one
    // bar.
    if (!Contains(m_arrTracked, pBar))
        m_arrTracked.Add(pBar);
}

void CWtpMouseManager::RemoveTrack(CWtpTrackedBar* pBar) {
    for (int i = 0; i < m_arrTracked.GetSize(); ++i) {
        if (m_arrTracked[i] == pBar) {
            m_arrTracked.RemoveAt(i);
            break;
        }
    }
    if (m_arrTracked.IsEmpty()) {
        // The windows under the cursor get a fresh mouse move.
        POINT cursor;
        if (::GetCursorPos(&cursor))
            ::SetCursorPos(cursor.x, cursor.y);
    }
    // The pending release skip is dropped on every removal, even while other bars stay tracked.
    m_bIgnoreNextButtonUp = FALSE;
}

void CWtpMouseManager::SendTrackLost() {
    while (!m_arrTracked.IsEmpty()) {
        // Each pass ends the bar at index 0; if EndTracking did not take it off the list, the
        // check below does, so index 0 changes on every pass.
        CWtpTrackedBar* first = m_arrTracked[0];
        first->EndTracking();
        // A bar that stays listed would be asked for ever.
        if (!m_arrTracked.IsEmpty() && m_arrTracked[0] == first)
            RemoveTrack(first);
    }
}

void CWtpMouseManager::LockTrackedBars(BOOL bLock) {
    for (int i = 0; i < m_arrTracked.GetSize(); ++i)
        m_arrTracked[i]->ChangeLockCounter(bLock ? 1 : -1);
}

void CWtpMouseManager::CloseUnlockedBars() {
    // Nothing happens unless the first tracked bar is locked. With counters [1, 0, 2], only the
    // middle bar is ended.
    if (m_arrTracked.IsEmpty() || m_arrTracked[0]->GetLockCounter() <= 0)
        return;
    for (int i = 0; i < m_arrTracked.GetSize();) {
        CWtpTrackedBar* bar = m_arrTracked[i];
        if (bar->GetLockCounter() == 0) {
            bar->EndTracking();
            // The bar behind one that left the list now has its index.
            if (i < m_arrTracked.GetSize() && m_arrTracked[i] != bar)
                continue;
        }
        ++i;
    }
}

BOOL CWtpMouseManager::IsTrackLost(CWtpTrackedBar* pBar) const {
    if (m_arrTracked.IsEmpty())
        return FALSE;
    // Once bars are tracked, a locked bar counts as lost even while it is still listed.
    return !pBar || pBar->GetLockCounter() > 0 || !Contains(m_arrTracked, pBar);
}

// There is no duplicate check, and removal takes only the first match, so a handle added twice
// needs two removals.
void CWtpMouseManager::AddTrustedWindow(HWND hWnd) { m_arrTrusted.Add(hWnd); }

void CWtpMouseManager::RemoveTrustedWindow(HWND hWnd) {
    for (int i = 0; i < m_arrTrusted.GetSize(); ++i) {
        if (m_arrTrusted[i] == hWnd) {
            m_arrTrusted.RemoveAt(i);
            return;
        }
    }
}

BOOL CWtpMouseManager::IsInTrustedWindow(POINT point) const {
    for (int i = 0; i < m_arrTrusted.GetSize(); ++i) {
        const HWND trusted = m_arrTrusted[i];
        RECT area;
        // Destroyed or hidden windows are skipped but stay listed; the test uses the whole window
        // rectangle, non-client area included.
        if (::IsWindow(trusted) && ::IsWindowVisible(trusted) && ::GetWindowRect(trusted, &area) &&
            ::PtInRect(&area, point))
            return TRUE;
    }
    return FALSE;
}

LRESULT CALLBACK CWtpMouseManager::MouseProc(int nCode, WPARAM wParam, LPARAM lParam) {
    return AfxGuardEntry("CWtpMouseManager::MouseProc", LRESULT{0}, [&]() -> LRESULT {
        // Instance is taken before the nCode test because CallNextHookEx needs this thread's hook
        // handle.
        CWtpMouseManager* self = Instance();
        if (nCode == HC_ACTION) {
            const POINT point = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam)->pt;
            const CWtpInputRules::MouseKind kind = KindOf(wParam);
            const BOOL tracking = !self->m_arrTracked.IsEmpty();
            // The rules may rewrite last, which is stored back whether or not the message is
            // eaten, so every thread's hook sees the newest position.
            POINT last = g_lastPosition.load();
            const BOOL eaten =
                CWtpInputRules::EatsMouseMessage(kind, point, tracking, self->m_bIgnoreNextButtonUp, last);
            g_lastPosition.store(last);
            // A nonzero return keeps the message from its window and from later hooks.
            if (eaten)
                return 1;
            // Examined messages still go on to the window, because ExamineMessage never eats them.
            if (tracking)
                self->ExamineMessage(static_cast<UINT>(wParam), point);
        }
        return ::CallNextHookEx(self->m_hHookMouse, nCode, wParam, lParam);
    });
}

void CWtpMouseManager::ExamineMessage(UINT message, POINT point) {
    const CWtpInputRules::MouseKind kind = KindOf(message);
    const HWND under = ::WindowFromPoint(point);
    // The walk runs from the last-added bar to the first; the first bar whose window or child
    // window holds the point takes the message, and the walk stops there.
    for (int i = m_arrTracked.GetUpperBound(); i >= 0; --i) {
        CWtpTrackedBar* bar = m_arrTracked[i];
        const HWND barWindow = bar->GetTrackingWindow();
        if (!barWindow)
            continue;
        const BOOL childUnder = under && ::IsChild(barWindow, under);
        if (!CWtpInputRules::IsPointInBar(bar->IsPointInWindow(point), childUnder))
            continue;
        if (CWtpInputRules::ClosesUnlockedBars(kind, bar->GetLockCounter(), m_bIgnoreNextButtonUp)) {
            CloseUnlockedBars();
            // Resetting the shared position to 0,0 makes the next move count as new rather than as
            // a repeat.
            g_lastPosition.store(POINT{0, 0});
        }
        return;
    }
    // A point outside every bar but inside a visible trusted window leaves every bar as it is.
    if (IsInTrustedWindow(point))
        return;
    // Bars end their tracking on the way: each is asked while it is tracked.
    const std::vector<CWtpTrackedBar*> bars(m_arrTracked.GetData(), m_arrTracked.GetData() + m_arrTracked.GetSize());
    for (CWtpTrackedBar* bar : bars) {
        if (!Contains(m_arrTracked, bar))
            continue;
        // The reaction depends on the kind, the bar's lock and the manager's tracking lock. After
        // barTrackLost has ended every bar, the remaining copies fail the Contains check.
        switch (CWtpInputRules::ReactionOfBar(kind, bar->GetLockCounter(), m_nTrackingLock)) {
        case CWtpInputRules::barMouseMove: {
            POINT client = point;
            if (const HWND barWindow = bar->GetTrackingWindow()) {
                ::ScreenToClient(barWindow, &client);
                bar->OnMouseMove(0, client);
            }
            break;
        }
        case CWtpInputRules::barTrackLost:
            SendTrackLost();
            break;
        case CWtpInputRules::barNothing:
            break;
        }
    }
}

void CWtpMouseManager::TrackMouseLeave(HWND hWnd) {
    if (hWnd == m_hWndLeave)
        return;
    // Watching the same window again does nothing. StopLeaveWatch runs before the old window is
    // sent WM_MOUSELEAVE, so a handler that calls TrackMouseLeave finds no old watch. Null only
    // ends the watch.
    const HWND previous = m_hWndLeave;
    StopLeaveWatch();
    if (previous && ::IsWindow(previous))
        ::SendMessageW(previous, WM_MOUSELEAVE, 0, 0);
    if (!hWnd)
        return;
    m_hWndLeave = hWnd;
    ::SetTimer(hWnd, kLeaveTimerId, kLeaveTimerPeriod, &LeaveTimerProc);
}

void CWtpMouseManager::StopLeaveWatch() {
    if (m_hWndLeave && ::IsWindow(m_hWndLeave))
        ::KillTimer(m_hWndLeave, kLeaveTimerId);
    m_hWndLeave = nullptr;
}

void CALLBACK CWtpMouseManager::LeaveTimerProc(HWND hWnd, UINT, UINT_PTR, DWORD) {
    AfxGuardEntry("CWtpMouseManager::LeaveTimerProc", 0, [&] {
        CWtpMouseManager* self = Instance();
        if (hWnd != self->m_hWndLeave) {
            // A watch that ended while its tick was queued.
            ::KillTimer(hWnd, kLeaveTimerId);
            return 0;
        }
        // A destroyed window has lost its timer with it, so only the field is cleared.
        if (!::IsWindow(hWnd)) {
            self->m_hWndLeave = nullptr;
            return 0;
        }
        RECT area;
        POINT cursor;
        // A failed GetWindowRect or GetCursorPos counts as outside.
        const BOOL inside = ::GetWindowRect(hWnd, &area) && ::GetCursorPos(&cursor) && ::PtInRect(&area, cursor);
        // Top-level and popup windows always count as active; a child counts only while its top
        // parent's last active popup is in the foreground.
        const BOOL stillActive = !::GetParent(hWnd) || (::GetWindowLongW(hWnd, GWL_STYLE) & WS_POPUP) ||
                                 IsTopParentActive(hWnd);
        if (inside && stillActive)
            return 0;
        // The watch ends before the post, so the window's later handler runs with no timer left on
        // it.
        self->StopLeaveWatch();
        ::PostMessageW(hWnd, WM_MOUSELEAVE, 0, 0);
        return 0;
    });
}

BOOL CWtpMouseManager::IsTopParentActive(HWND hWnd) {
    HWND top = hWnd;
    // Climbs through AfxGetParentOwner until it answers null; GetLastActivePopup gives the top
    // itself when it has no popup.
    while (const HWND up = AfxGetParentOwner(top))
        top = up;
    return ::GetForegroundWindow() == ::GetLastActivePopup(top);
}
