// Windows and targets shared by the window framework's test programs: every
// handler appends what it saw to a log the cases compare.
#pragma once

#include <string>

#include "framework/CCmdUI.h"
#include "framework/CWnd.h"

// What the handlers saw, in order, separated by spaces.
std::string& HandlerLog();
void Note(const std::string& entry);

// A CCmdUI that records what the update handlers set (-1: untouched).
class RecordingCmdUI : public CCmdUI {
public:
    explicit RecordingCmdUI(UINT id) { m_nID = id; }
    void Enable(BOOL on) override
    {
        enabled = on ? 1 : 0;
        CCmdUI::Enable(on);
    }
    void SetCheck(int check) override { checked = check; }
    int enabled = -1;
    int checked = -1;
};

// Creates a framework window of the default class.
BOOL CreateTestWindow(CWnd& wnd, HWND parent = nullptr, UINT id = 0);

// A window and a hook of the calling thread, as the keyboard and mouse
// managers hold them; Release unhooks and destroys them, TRUE when both
// calls succeeded.
struct ThreadWindowAndHook {
    ThreadWindowAndHook();
    bool Release();
    HWND window;
    HHOOK hook;
};
