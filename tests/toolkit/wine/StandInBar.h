// A stand-in for a command bar in tracking mode: a visible popup window that
// counts what the mouse and keyboard managers ask of it. Ending its tracking
// removes it from its thread's tracked bars, as a command bar does.
#pragma once

#include <windows.h>

#include "toolkit/common/TrackedBar.h"

class StandInBar : public CWtpTrackedBar {
public:
    explicit StandInBar(RECT area);
    ~StandInBar() override;
    StandInBar(const StandInBar&) = delete;
    StandInBar& operator=(const StandInBar&) = delete;

    // Enters tracking mode (CWtpMouseManager::SetTrack).
    void Track();

    void EndTracking() override;
    void SetSelected(int nItem) override { selected = nItem; }
    void OnMouseMove(UINT, POINT point) override {
        ++moves;
        lastMove = point;
    }
    // 1 inside the window rectangle, 0 outside.
    int IsPointInWindow(POINT point) const override;
    HWND GetTrackingWindow() const override { return window; }

    HWND window = nullptr;
    int endings = 0;
    int selected = 0;
    int moves = 0;
    POINT lastMove{-1, -1};
};
