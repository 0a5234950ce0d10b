// The thread's mouse hook and its tracked bars (open menus and popups): a
// click outside them and outside the trusted windows ends their tracking.
// It also tells a window when the cursor has left it (WM_MOUSELEAVE), for
// windows that do not track the mouse themselves.
//
// One per thread, made on first use and destroyed, with its hook, when the
// thread ends.
#pragma once

#include <windows.h>

#include "framework/CArray.h"
#include "toolkit/common/TrackedBar.h"

class CWtpMouseManager {
public:
    using CTrackArray = CArray<CWtpTrackedBar*, CWtpTrackedBar*>;
    using CTrustedArray = CArray<HWND, HWND>;

    // The timer of the window watched for mouse leave, every 50 ms.
    enum { kLeaveTimerId = 113341, kLeaveTimerPeriod = 50 };

    CWtpMouseManager();
    ~CWtpMouseManager();
    CWtpMouseManager(const CWtpMouseManager&) = delete;
    CWtpMouseManager& operator=(const CWtpMouseManager&) = delete;

    // The calling thread's manager; never null.
    static CWtpMouseManager* Instance();

    // Tracking mode of a bar begins with SetTrack and ends with RemoveTrack.
    void SetTrack(CWtpTrackedBar* pBar);
    void RemoveTrack(CWtpTrackedBar* pBar);
    // Ends the tracking of every tracked bar.
    void SendTrackLost();
    // Every tracked bar's lock counter up (TRUE) or down by one.
    void LockTrackedBars(BOOL bLock);
    // Ends the tracking of the bars whose lock counter is 0, while the first
    // tracked bar is locked.
    void CloseUnlockedBars();
    // FALSE while no bar is tracked; otherwise whether the bar is null,
    // locked or not tracked.
    BOOL IsTrackLost(CWtpTrackedBar* pBar) const;

    // Clicks inside a visible trusted window leave the tracked bars open.
    void AddTrustedWindow(HWND hWnd);
    void RemoveTrustedWindow(HWND hWnd);

    // Watches a window until the cursor leaves it (or its top-level parent
    // loses activation), then posts it WM_MOUSELEAVE. The window watched
    // before is sent WM_MOUSELEAVE at once.
    void TrackMouseLeave(HWND hWnd);
    // Whether the foreground window is the last active popup of the window's
    // top-level parent or owner.
    static BOOL IsTopParentActive(HWND hWnd);

    // The tracking lock: the command bars add 1 and take 1 around work during
    // which a click outside must not close the menus.
    int GetTrackingLock() const { return m_nTrackingLock; }
    void ChangeTrackingLock(int nDelta) { m_nTrackingLock += nDelta; }
    // The bar whose control is hot-tracked.
    void SetSelectedBar(CWtpTrackedBar* pBar) { m_pSelected = pBar; }
    // Set when a popup opens on a button press: the button's release is eaten.
    void SetIgnoreNextButtonUp(BOOL bIgnore) { m_bIgnoreNextButtonUp = bIgnore; }

    HHOOK GetMouseHook() const { return m_hHookMouse; }

private:
    static LRESULT CALLBACK MouseProc(int nCode, WPARAM wParam, LPARAM lParam);
    static void CALLBACK LeaveTimerProc(HWND hWnd, UINT message, UINT_PTR nId, DWORD time);
    // The tracked bars' share of a mouse message (never eaten).
    void ExamineMessage(UINT message, POINT point);
    BOOL IsInTrustedWindow(POINT point) const;
    void StopLeaveWatch();

    int m_nTrackingLock = 0;
    CTrackArray m_arrTracked;
    HHOOK m_hHookMouse = nullptr;
    CWtpTrackedBar* m_pSelected = nullptr;
    HWND m_hWndLeave = nullptr;
    CTrustedArray m_arrTrusted;
    BOOL m_bIgnoreNextButtonUp = FALSE;
};
