/*
 * Implements the buddy list controller. Roster reports and peer answers are merged into a
 * BuddyRoster under the bounded data lock. MergePeerAnswers then rebuilds the rows and labels,
 * releases the lock and refreshes the view. Window commands are dispatched by id range: app events
 * are posted to the main window, invitation and help commands run dialogs, and row commands remove
 * buddies through the RosterRequests set by SetRosterRequests, which are skipped while that
 * pointer is null. Hide and Clear only post requests, which HandleMessage carries out on the
 * window thread.
 */
#include "ui/core/BuddyListDlg.h"

#include <cstdlib>
#include <memory>

#include "foundation/TpnLog.h"
#include "ui/core/BuddyListTexts.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/DesktopText.h"

namespace desktop {
namespace {

// Deleter for the account string of WM_ACCOUNT_ATTRIBUTES, which is released with std::free.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

} // namespace

BuddyListDlg::BuddyListDlg(const BuddyListParts& parts)
    : _texts(parts.texts), _windows(parts.windows), _boxes(parts.boxes), _peer(parts.peer), _view(parts.view),
      _dialogs(parts.dialogs)
{
}

void BuddyListDlg::OnInitDialog()
{
    // Every kPeerRefreshMs (30000 ms), OnTimer queries the peer again, even without a
    // WM_PEER_ONLINE.
    _windows.SetTimer(DesktopWindow::BuddyList, TIMER_PEER_REFRESH, kPeerRefreshMs);
}

bool BuddyListDlg::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_ROSTER_UPDATE:
        // The payload pointers of these messages become owned by their handlers, which free them
        // on every path.
        OnRosterUpdate(reinterpret_cast<RosterReport*>(wParam));
        return true;
    case WM_PEER_CONNECTING:
    // Accepted with no action, so the caller does not treat them as unhandled.
    case WM_PEER_SUBSCRIBED:
        return true;
    case WM_PEER_ONLINE:
        OnPeerOnline();
        return true;
    case WM_ACCOUNT_ATTRIBUTES:
        OnAccountAttributes(reinterpret_cast<AccountAttributes*>(wParam), reinterpret_cast<char*>(lParam));
        return true;
    case WM_BUDDY_NOT_FOUND:
        (void)_boxes.Show(LoadResourceString(_texts, 339), LoadResourceString(_texts, 338), kBoxIconError);
        return true;
    case WM_MESSAGE_RECEIVED:
        // The message is not shown here; its payload is only freed.
        delete reinterpret_cast<XmppMessage*>(wParam);
        return true;
    case kHideRequest:
        _view.Hide();
        return true;
    case kClearRequest:
        ClearView();
        return true;
    default:
        return false;
    }
}

bool BuddyListDlg::OnTimer(int id)
{
    if (id != TIMER_PEER_REFRESH)
        return false;
    OnPeerOnline();
    return true;
}

void BuddyListDlg::OnRosterUpdate(RosterReport* report)
{
    // Owned from here, so that every way out frees it.
    const std::unique_ptr<RosterReport> owned(report);
    if (!owned)
        return;
    // Waits at most kRosterLockWait for the lock; if a merge still holds it, the report is dropped
    // and freed.
    std::unique_lock<BoundedWaitLock> lock(_dataMutex, kRosterLockWait);
    if (!lock.owns_lock()) {
        TPN_LOG(TPN_ERROR, "Could not obtain lock in OnRosterUpdateCallback. Roster update ignored");
        return;
    }
    const size_t invitationsBefore = invitations.size();
    _roster.MergeRoster(*owned, ToUtf8(_ownAccount), invitations);
    // A grown invitation count after the merge starts TIMER_SHOW_BUDDIES on the main window after
    // kShowInvitationsMs.
    if (invitations.size() > invitationsBefore)
        _windows.SetTimer(DesktopWindow::Main, TIMER_SHOW_BUDDIES, kShowInvitationsMs);
    // The peer is queried with the lock still held, so the roster merge and the peer merge form
    // one step.
    MergePeerAnswers(_peer.QueryBuddies(), lock);
}

void BuddyListDlg::OnPeerOnline()
{
    // The peer is queried before the lock is taken, so the query does not count against
    // kPeerLockWait. If the lock is not free within 200 ms, this refresh is skipped.
    const std::optional<std::vector<PeerComputer>> buddies = _peer.QueryBuddies();
    std::unique_lock<BoundedWaitLock> lock(_dataMutex, kPeerLockWait);
    if (lock.owns_lock())
        MergePeerAnswers(buddies, lock);
}

void BuddyListDlg::MergePeerAnswers(const std::optional<std::vector<PeerComputer>>& buddies,
                                    std::unique_lock<BoundedWaitLock>& lock)
{
    // With no peer answer and an empty roster, nothing changes; the lock is then released when the
    // caller's unique_lock ends.
    if (!buddies && _roster.Empty())
        return;
    _roster.MergePeers(buddies);
    if (const std::optional<PeerStatistics> stats = _peer.QueryStats()) {
        statusText = PlayableFilesText(_texts, stats->fileCount);
        // The grouped file count is updated only for two or more files; for fewer, the previous
        // text stays.
        if (stats->fileCount >= 2)
            _fileCountText = GroupedNumber(stats->fileCount);
        _roster.ApplyLoads(stats->loads);
    }
    if (_roster.Empty()) {
        rows.clear();
    } else {
        // BuildRows returns the buddy count, which also selects the limit label.
        _buddyCount = _roster.BuildRows(rows);
        limitText = LimitText(_texts, _buddyCount);
        limitShown = true;
    }
    // Released before Refresh, so the view call runs outside the data lock.
    lock.unlock();
    _view.Refresh();
}

void BuddyListDlg::OnAccountAttributes(AccountAttributes* attributes, char* account)
{
    const std::unique_ptr<AccountAttributes> ownedAttributes(attributes);
    const std::unique_ptr<char, FreeText> ownedAccount(account);
    // Both payloads are freed on every path, including when either is null.
    if (!ownedAttributes || !ownedAccount)
        return;
    // Empty attributes are not stored, so an earlier entry for the account is kept.
    if (ownedAttributes->email.empty() && ownedAttributes->fullName.empty())
        return;
    const std::u16string name = ToUtf16(ownedAccount.get());
    std::lock_guard<BoundedWaitLock> lock(_dataMutex);
    _attributes[name] = *ownedAttributes;
    // A display name is set only from a non-empty full name; an empty one leaves any earlier name
    // in place.
    if (!ownedAttributes->fullName.empty())
        displayNames[name] = ToUtf16(ownedAttributes->fullName);
}

bool BuddyListDlg::OnCommand(int id)
{
    // Ids from APP_EVENT_START_PEER to APP_EVENT_QUIT are posted to the main window as
    // WM_APP_EVENT, with the id in wParam.
    if (id >= APP_EVENT_START_PEER && id <= APP_EVENT_QUIT) {
        (void)_windows.Target(DesktopWindow::Main).post(WM_APP_EVENT, static_cast<uintptr_t>(id), 0);
        return true;
    }
    // Ids 1018 to 1021 are claimed here, but only kInviteCommand (1020) acts; the others are
    // consumed with no action.
    if (id >= 1018 && id <= 1021) {
        if (id != kInviteCommand)
            return true;
        const std::optional<std::u16string> name = _dialogs.RunInvite(OwnAccount());
        // A cancelled invite dialog gives no name, and nothing is sent while no requests are set.
        if (name && _requests)
            _requests->InviteAccountIfExists(ToUtf8(*name));
        return true;
    }
    if (id >= kHelpPageCommand && id <= kRemoveBuddiesCommand) {
        OnHelpCommand(id);
        return true;
    }
    // Every other id is tried as a per-row removal command.
    return OnRowCommand(id);
}

void BuddyListDlg::OnHelpCommand(int id)
{
    if (id == kHelpPageCommand)
        _dialogs.OpenInstalledPage(u"Readme.htm");
    else if (id == kAboutCommand)
        _dialogs.RunAbout();
    else
        RunRemoval();
}

void BuddyListDlg::RunRemoval()
{
    std::vector<std::u16string> names;
    // The names offered come from the roster's entries rather than from the rows.
    for (const BuddyEntry& entry : _roster.Entries())
        names.push_back(ToUtf16(entry.name));
    // An empty roster shows an information box instead of the dialog.
    if (names.empty()) {
        (void)_boxes.Show(LoadResourceString(_texts, 322), LoadResourceString(_texts, 321), kBoxIconInformation);
        return;
    }
    bool sent = false;
    for (const std::u16string& name : _dialogs.RunRemoval(names)) {
        // Empty names returned by the dialog are skipped, and the view repaints only if at least
        // one deletion was sent.
        if (name.empty() || !_requests)
            continue;
        _requests->DeleteAccountFromRoster(ToUtf8(name));
        sent = true;
    }
    if (sent)
        _view.Repaint();
}

bool BuddyListDlg::OnRowCommand(int id)
{
    // Row command ids start at kRemoveBuddyCommand, so kRemoveBuddyCommand + 2 removes rows[2].
    // Ids below the start or past the last row return false.
    if (id < kRemoveBuddyCommand || static_cast<size_t>(id - kRemoveBuddyCommand) >= rows.size())
        return false;
    const std::u16string name = rows[static_cast<size_t>(id - kRemoveBuddyCommand)].text;
    // The buddy is deleted only when the confirmation box answers OK.
    if (_boxes.Show(FormatText(LoadResourceString(_texts, 388), {name}), LoadResourceString(_texts, 314),
                    kBoxOkCancel | kBoxIconExclamation) == kAnswerOk)
        DeleteBuddy(name);
    return true;
}

std::u16string BuddyListDlg::RemoveMenuText(size_t target) const
{
    // An index past the rows formats with an empty name.
    return FormatText(LoadResourceString(_texts, 367), {target < rows.size() ? rows[target].text : u""});
}

void BuddyListDlg::OnInvitationClick(size_t index, int x, int y)
{
    const InvitationZone zone = InvitationZoneAt(x, y);
    // A click outside the accept and decline zones, past the list or on an empty entry changes
    // nothing.
    if (index >= invitations.size() || zone == InvitationZone::None || invitations[index].empty())
        return;
    const std::string name = ToUtf8(invitations[index]);
    // The invitation leaves the list before any answer is sent, even when no requests are set.
    invitations.erase(invitations.begin() + static_cast<std::ptrdiff_t>(index));
    if (_requests) {
        if (zone == InvitationZone::Accept)
            _requests->AcceptInvitation(name);
        else
            _requests->DeclineInvitation(name);
    }
    _view.Refresh();
}

void BuddyListDlg::DeleteBuddy(const std::u16string& name)
{
    if (_requests)
        _requests->DeleteAccountFromRoster(ToUtf8(name));
    _view.Repaint();
}

std::u16string BuddyListDlg::InvitationTitle() const
{
    return InvitationsTitle(_texts, invitations.size());
}

void BuddyListDlg::SetRosterRequests(RosterRequests* requests)
{
    _requests = requests;
}

void BuddyListDlg::Hide()
{
    (void)_windows.Target(DesktopWindow::BuddyList).post(kHideRequest, 0, 0);
}

void BuddyListDlg::PopUpNearTray()
{
    _view.PopUpNearTray();
}

void BuddyListDlg::Clear()
{
    {
        // Only the roster and the own account name are emptied here, under the lock, since this
        // may run on the subscription thread. ClearView empties the window's fields on the window
        // thread.
        std::lock_guard<BoundedWaitLock> lock(_dataMutex);
        _roster.Clear();
        _ownAccount.clear();
    }
    (void)_windows.Target(DesktopWindow::BuddyList).post(kClearRequest, 0, 0);
}

void BuddyListDlg::ClearView()
{
    {
        std::lock_guard<BoundedWaitLock> lock(_dataMutex);
        // Attributes and display names are emptied under the lock because OnAccountAttributes and
        // SetOwnAttributes write them under it.
        _attributes.clear();
        displayNames.clear();
    }
    statusText = LoadResourceString(_texts, 387);
    limitText.clear();
    rows.clear();
    invitations.clear();
    _view.Refresh();
}

void BuddyListDlg::SetOwnAccountName(const std::u16string& name)
{
    std::lock_guard<BoundedWaitLock> lock(_dataMutex);
    _ownAccount = name;
}

std::u16string BuddyListDlg::OwnAccount()
{
    std::lock_guard<BoundedWaitLock> lock(_dataMutex);
    return _ownAccount;
}

bool BuddyListDlg::GetOwnAttributes(AccountAttributes& attributes)
{
    std::lock_guard<BoundedWaitLock> lock(_dataMutex);
    // Attributes are keyed by account name, so this looks up the entry stored for the own account.
    const auto found = _attributes.find(_ownAccount);
    if (found == _attributes.end())
        return false;
    attributes = found->second;
    return true;
}

void BuddyListDlg::SetOwnAttributes(const AccountAttributes& attributes)
{
    {
        std::lock_guard<BoundedWaitLock> lock(_dataMutex);
        // Stored under the own account's name, as OnAccountAttributes stores other accounts; a
        // non-empty full name also becomes its display name.
        _attributes[_ownAccount] = attributes;
        if (!attributes.fullName.empty())
            displayNames[_ownAccount] = ToUtf16(attributes.fullName);
    }
    // The repaint runs after the lock is released.
    _view.Repaint();
}

} // namespace desktop
