// The buddy list's controller: it merges the XMPP roster reports with what
// the peer reports (the buddies' computers online, their loads, the number
// of playable files), keeps the rows, labels, invitations, display names
// and attributes the window shows, and acts on the window's messages,
// timer 4 and menu commands. The window (BuddyListView) only draws what
// the public fields hold.
//
// Thread rule: everything runs on the window thread, except Hide and Clear,
// which the peer event subscription's thread may call under the account
// session's lock: they never touch the window (Hide posts to it). The data
// lock serialises the merges; a roster report waits at most 2000 ms for it
// and a peer refresh 200 ms, so a busy merge makes the newer one skip.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/core/BoundedWaitLock.h"
#include "ui/core/BuddyListRows.h"
#include "ui/core/BuddyRoster.h"
#include "ui/core/DesktopPorts.h"

namespace desktop {

struct BuddyListParts {
    const StringSource& texts;
    WindowSystem& windows;
    MessageBoxPort& boxes;
    PeerControl& peer;
    BuddyListView& view;
    BuddyListDialogs& dialogs;
};

class BuddyListDlg final : public BuddyListPort {
public:
    static constexpr std::chrono::milliseconds kRosterLockWait{2000};
    static constexpr std::chrono::milliseconds kPeerLockWait{200};
    static constexpr uint32_t kPeerRefreshMs = 30000;
    static constexpr uint32_t kShowInvitationsMs = 500;
    // The window's own request to hide (WM_APP + 2), posted by Hide.
    static constexpr uint32_t kHideRequest = 0x8002;
    static constexpr int kInviteCommand = 1020;
    static constexpr int kHelpPageCommand = 160;
    static constexpr int kAboutCommand = 161;
    static constexpr int kRemoveBuddiesCommand = 162;
    // The window's own request to empty its rows and labels, posted by Clear.
    static constexpr uint32_t kClearRequest = 0x8003;

    explicit BuddyListDlg(const BuddyListParts& parts);

    // The window exists: timer 4 starts.
    void OnInitDialog();
    // The window procedure's entry; false for a message it does not handle.
    // Takes over (and frees) the payloads of the XMPP worker's messages.
    bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Menu and button commands; false for one it does not handle.
    bool OnCommand(int id);
    // False for a timer it does not own.
    bool OnTimer(int id);
    // report: taken over. Merges it, then asks the peer, under one lock.
    void OnRosterUpdate(RosterReport* report);
    // Asks the peer and merges its answers.
    void OnPeerOnline();
    // Both taken over.
    void OnAccountAttributes(AccountAttributes* attributes, char* account);
    void DeleteBuddy(const std::u16string& name);
    // A click in an invitation row at (x, y) relative to the row.
    void OnInvitationClick(size_t index, int x, int y);
    // The context menu's text for the removal of row target.
    std::u16string RemoveMenuText(size_t target) const;

    // BuddyListPort
    void SetRosterRequests(RosterRequests* requests) override;
    void Hide() override;
    void PopUpNearTray() override;
    void Clear() override;
    void SetOwnAccountName(const std::u16string& name) override;
    bool GetOwnAttributes(AccountAttributes& attributes) override;
    void SetOwnAttributes(const AccountAttributes& attributes) override;

    const BuddyRoster& Roster() const { return _roster; }
    int BuddyCount() const { return _buddyCount; }
    const std::u16string& FileCountText() const { return _fileCountText; }

    // What the window shows.
    std::vector<BuddyRow> rows;
    std::vector<std::u16string> invitations;
    std::u16string statusText;
    std::u16string limitText;
    bool limitShown = false;
    DisplayNames displayNames;
    std::u16string InvitationTitle() const;

private:
    // The peer merge's rest, the data lock held: the statistics, the rows
    // and the labels; the view refreshed once the lock is released.
    void MergePeerAnswers(const std::optional<std::vector<PeerComputer>>& buddies,
                          std::unique_lock<BoundedWaitLock>& lock);
    void ClearView();
    // Clear may empty it on another thread.
    std::u16string OwnAccount();
    void OnHelpCommand(int id);
    void RunRemoval();
    bool OnRowCommand(int id);

    const StringSource& _texts;
    WindowSystem& _windows;
    MessageBoxPort& _boxes;
    PeerControl& _peer;
    BuddyListView& _view;
    BuddyListDialogs& _dialogs;
    RosterRequests* _requests = nullptr;
    BoundedWaitLock _dataMutex;
    std::map<std::u16string, AccountAttributes> _attributes;
    BuddyRoster _roster;
    std::u16string _ownAccount;
    std::u16string _fileCountText;
    int _buddyCount = -1;
};

} // namespace desktop
