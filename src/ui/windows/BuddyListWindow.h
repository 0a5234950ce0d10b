// The buddy list until its window is built: a message-only window that
// takes over the payloads the XMPP worker posts to it (roster reports,
// account attributes, messages) and frees them, and ignores the peer's
// notices; the port keeps the own account's name and attributes.
#pragma once

#include <windows.h>

#include <optional>

#include "framework/CWnd.h"
#include "ui/core/DesktopPorts.h"

class BuddyListWindow final : public CWnd, public desktop::BuddyListPort {
public:
    // The message-only window; FALSE (logged) when it could not be made.
    BOOL Create();

    void Hide() override {}
    void PopUpNearTray() override;
    void Clear() override {}
    void SetOwnAccountName(const std::u16string& name) override { _ownName = name; }
    bool GetOwnAttributes(AccountAttributes& attributes) override;
    void SetOwnAttributes(const AccountAttributes& attributes) override { _own = attributes; }

    const std::u16string& OwnName() const { return _ownName; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    std::u16string _ownName;
    std::optional<AccountAttributes> _own;
};
