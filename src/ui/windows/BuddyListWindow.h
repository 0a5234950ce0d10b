// The buddy list until its window is built: a message-only window that
// hands the messages posted to it (the XMPP worker's results, the peer's
// notices), its timer and its commands to the buddy list's controller.
#pragma once

#include <windows.h>

#include "framework/CWnd.h"

namespace desktop {
class BuddyListDlg;
}

class BuddyListWindow final : public CWnd {
public:
    // The message-only window; FALSE (logged) when it could not be made.
    BOOL Create();
    // From now on the messages go to controller.
    void Attach(desktop::BuddyListDlg& controller) { _controller = &controller; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    desktop::BuddyListDlg* _controller = nullptr;
};
