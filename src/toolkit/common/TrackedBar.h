// What the mouse and keyboard managers need of a command bar in tracking mode
// (an open menu or popup bar): the command bars implement it.
#pragma once

#include <windows.h>

class CWtpTrackedBar {
public:
    virtual ~CWtpTrackedBar() = default;

    // Leaves tracking mode; leaving it removes the bar from its thread's
    // tracked bars (CWtpMouseManager::RemoveTrack).
    virtual void EndTracking() = 0;
    // Makes the control of that index the hot one; -1 drops the hot control.
    virtual void SetSelected(int nItem) = 0;
    // A mouse move in the bar's client coordinates.
    virtual void OnMouseMove(UINT nFlags, POINT point) = 0;
    // Whether a screen point belongs to the bar: 1 it does, -2 it does not,
    // anything else: when the window under the point is a child of the bar's.
    virtual int IsPointInWindow(POINT point) const = 0;
    // The bar's window; null while it has none.
    virtual HWND GetTrackingWindow() const = 0;

    // The bar's lock counter: while it is positive, clicks outside do not
    // close the bar.
    int GetLockCounter() const { return m_nLockCounter; }
    void ChangeLockCounter(int nDelta) { m_nLockCounter += nDelta; }

private:
    int m_nLockCounter = 0;
};
