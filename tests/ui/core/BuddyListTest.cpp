// The buddy list's controller on the harness's window queue and stand-ins:
// the roster and peer merges, the rows and labels, the tips and hit zones,
// the messages' payloads and the commands.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "DesktopHarness.h"
#include "support/LogCapture.h"
#include "ui/core/BuddyListDlg.h"
#include "ui/core/BuddyListTexts.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/DesktopText.h"

namespace desktop_test {
namespace {

// Records each roster request as "verb account" in the order sent, so tests can compare the exact
// sequence of invitations, answers and deletions the controller asked for.
class RecordingRequests : public RosterRequests {
public:
    void InviteAccountIfExists(const std::string& account) override { sent.push_back("invite " + account); }
    void AcceptInvitation(const std::string& account) override { sent.push_back("accept " + account); }
    void DeclineInvitation(const std::string& account) override { sent.push_back("decline " + account); }
    void DeleteAccountFromRoster(const std::string& account) override { sent.push_back("delete " + account); }
    std::vector<std::string> sent;
};

// active defaults to true; only the over-limit cases pass false.
RosterEntry Item(const std::string& name, int state, bool active = true)
{
    RosterEntry entry;
    entry.name = name;
    entry.state = state;
    entry.active = active;
    return entry;
}

// The report goes on the heap because WM_ROSTER_UPDATE carries its pointer in wParam, as the
// worker posts it. The tests never delete it: the handler is expected to free it, and the leak
// check at exit catches it if not.
RosterReport* Report(std::initializer_list<RosterEntry> items)
{
    return new RosterReport(items);
}

// Lets call sites write a brace list of account and computer pairs where MergePeers and FakePeer
// take a vector.
std::vector<PeerComputer> Computers(std::initializer_list<PeerComputer> computers)
{
    return computers;
}

class BuddyListTest : public testing::Test {
protected:
    // Hooks the recorder in, so accepts, declines, invitations and deletions land in
    // requests.sent.
    BuddyListTest() { buddies.SetRosterRequests(&requests); }
    ~BuddyListTest() override
    {
        // Hands every record a test left in the queue to FakeBuddyList::Receive, so posts that
        // were never run are still received once before the fixture goes.
        for (const WindowMessageRecord& record : windows.Drain())
            FakeBuddyList::Receive(record);
    }

    // Handles what was posted to the buddy list; the rest stays recorded.
    void RunBuddyListQueue()
    {
        // Drain empties the queue. Records for other windows are kept in posted, in order, so a
        // test can check what the controller sent elsewhere, e.g. to the main window.
        for (const WindowMessageRecord& record : windows.Drain()) {
            if (record.window == DesktopWindow::BuddyList)
                (void)buddies.HandleMessage(record.message, record.wParam, record.lParam);
            else
                posted.push_back(record);
        }
    }
    // "anna" logged in; the report handed over as the worker posts it.
    void Roster(std::initializer_list<RosterEntry> items)
    {
        // The own name is set before every report because the merge puts the own account first in
        // the roster.
        buddies.SetOwnAccountName(u"anna");
        // The message carries the report's pointer in wParam with lParam 0, the same shape as the
        // worker's post; true means the message was handled.
        EXPECT_TRUE(buddies.HandleMessage(WM_ROSTER_UPDATE, reinterpret_cast<uintptr_t>(Report(items)), 0));
    }
    int StateOf(const std::string& name) const
    {
        for (const BuddyEntry& entry : buddies.Roster().Entries()) {
            if (entry.name == name)
                return entry.state;
        }
        return 0;
    }
    std::u16string Text(int id) const { return LoadResourceString(texts, id); }
    // Formats the resource string with one argument, as the controller does, so expected texts
    // match it exactly.
    std::u16string Text(int id, const std::u16string& argument) const { return FormatText(Text(id), {argument}); }

    BuiltInStringSource texts;
    TestWindows windows;
    ScriptedBoxes boxes;
    FakePeer peer;
    RecordingBuddyView view;
    ScriptedBuddyDialogs dialogs;
    RecordingRequests requests;
    // Members are built in declaration order, so buddies must stay after every field it takes a
    // reference to.
    BuddyListDlg buddies{{texts, windows, boxes, peer, view, dialogs}};
    std::vector<WindowMessageRecord> posted;
};

// Each subscription is merged with both limit flags. An active ROSTER_BUDDY starts as not known
// online and an inactive one as over the limit. Accepted entries become followers, over the limit
// when inactive. Invited entries ignore the flag.
TEST_F(BuddyListTest, NewRosterEntriesTakeTheStateOfTheirSubscriptionAndLimit)
{
    struct Case {
        int subscription;
        bool active;
        int state;
    } const cases[] = {
        {ROSTER_BUDDY, true, BUDDY_NOT_KNOWN_ONLINE},  {ROSTER_BUDDY, false, BUDDY_OVER_LIMIT},
        {ROSTER_ACCEPTED, true, BUDDY_FOLLOWER},      {ROSTER_ACCEPTED, false, BUDDY_FOLLOWER_OVER_LIMIT},
        {ROSTER_INVITED, true, BUDDY_INVITED},        {ROSTER_INVITED, false, BUDDY_INVITED},
    };
    // A fresh roster and invitations list per case, so no state carries from one case to the next.
    for (const Case& c : cases) {
        BuddyRoster roster;
        std::vector<std::u16string> invitations;
        // MergeRoster takes the report, the own account name and a list it fills with received
        // invitations.
        roster.MergeRoster(RosterReport{Item("bob", c.subscription, c.active)}, "anna", invitations);
        ASSERT_EQ(2u, roster.Entries().size());
        EXPECT_EQ("anna", roster.Entries()[0].name) << "the own account comes first";
        EXPECT_EQ(c.state, roster.Entries()[1].state) << c.subscription << " " << c.active;
    }
}

// Brings bob to state, through the merges that lead there.
BuddyRoster RosterWithBob(int state)
{
    // Chooses the subscription that yields state. The follower states come from ROSTER_ACCEPTED,
    // BUDDY_INVITED from ROSTER_INVITED and every other state from ROSTER_BUDDY. The two
    // over-limit states need an inactive entry.
    BuddyRoster roster;
    std::vector<std::u16string> invitations;
    const int subscription = state == BUDDY_FOLLOWER || state == BUDDY_FOLLOWER_OVER_LIMIT ? ROSTER_ACCEPTED
                             : state == BUDDY_INVITED                                      ? ROSTER_INVITED
                                                                                           : ROSTER_BUDDY;
    const bool active = state != BUDDY_OVER_LIMIT && state != BUDDY_FOLLOWER_OVER_LIMIT;
    roster.MergeRoster(RosterReport{Item("bob", subscription, active)}, "anna", invitations);
    // Offline and online are reached only through a peer merge: an empty answer makes bob offline,
    // and an answer that lists one of his computers makes him online.
    if (state == BUDDY_OFFLINE)
        roster.MergePeers(std::vector<PeerComputer>{});
    if (state == BUDDY_ONLINE)
        roster.MergePeers(Computers({{"bob", "Attic"}}));
    // Checks that the helper reached the state it was asked for, so a failing transition case
    // points at the merge, not at its setup.
    EXPECT_EQ(state, roster.Entries()[1].state);
    return roster;
}

TEST_F(BuddyListTest, KnownEntriesMoveOnAsTheRosterMergeSays)
{
    struct Case {
        int from;
        int subscription;
        bool active;
        int to;
    } const cases[] = {
        {BUDDY_NOT_KNOWN_ONLINE, ROSTER_BUDDY, false, BUDDY_OVER_LIMIT},
        {BUDDY_OFFLINE, ROSTER_BUDDY, true, BUDDY_NOT_KNOWN_ONLINE},
        {BUDDY_ONLINE, ROSTER_BUDDY, true, BUDDY_NOT_KNOWN_ONLINE},
        {BUDDY_OVER_LIMIT, ROSTER_BUDDY, true, BUDDY_NOT_KNOWN_ONLINE},
        {BUDDY_FOLLOWER, ROSTER_ACCEPTED, false, BUDDY_FOLLOWER_OVER_LIMIT},
        {BUDDY_FOLLOWER_OVER_LIMIT, ROSTER_ACCEPTED, true, BUDDY_FOLLOWER},
        {BUDDY_FOLLOWER, ROSTER_BUDDY, true, BUDDY_NOT_KNOWN_ONLINE},
        {BUDDY_FOLLOWER_OVER_LIMIT, ROSTER_BUDDY, false, BUDDY_OVER_LIMIT},
        {BUDDY_INVITED, ROSTER_ACCEPTED, true, BUDDY_FOLLOWER},
        {BUDDY_INVITED, ROSTER_BUDDY, false, BUDDY_OVER_LIMIT},
        // Every other combination keeps its state.
        {BUDDY_INVITED, ROSTER_INVITED, true, BUDDY_INVITED},
        {BUDDY_FOLLOWER, ROSTER_INVITED, true, BUDDY_FOLLOWER},
        {BUDDY_NOT_KNOWN_ONLINE, ROSTER_ACCEPTED, true, BUDDY_NOT_KNOWN_ONLINE},
        {BUDDY_ONLINE, ROSTER_INVITED, true, BUDDY_ONLINE},
    };
    for (const Case& c : cases) {
        // Each case starts bob in its from state, then merges one more report for him.
        BuddyRoster roster = RosterWithBob(c.from);
        std::vector<std::u16string> invitations;
        roster.MergeRoster(RosterReport{Item("bob", c.subscription, c.active)}, "anna", invitations);
        EXPECT_EQ(c.to, roster.Entries()[1].state) << c.from << " " << c.subscription << " " << c.active;
    }
}

TEST_F(BuddyListTest, EntriesMissingFromAReportGoAndUnknownSubscriptionsAreSkipped)
{
    tpn_test::LogCapture log;
    // The second report replaces the first. bob is absent from it and dropped. dora's subscription
    // 7 is not a known one, so she is logged and skipped. That leaves anna and carl.
    Roster({Item("bob", ROSTER_BUDDY), Item("carl", ROSTER_BUDDY)});
    Roster({Item("carl", ROSTER_BUDDY), Item("dora", 7)});
    ASSERT_EQ(2u, buddies.Roster().Entries().size());
    EXPECT_EQ("carl", buddies.Roster().Entries()[1].name);
    EXPECT_TRUE(log.Has("Roster item dora has the unknown subscription 7; skipped"));
}

TEST_F(BuddyListTest, InvitationsAreListedOnceAndOnlyMoreOfThemOpenTheListAfterHalfASecond)
{
    // "dave" and "Dave" are kept as one invitation in the spelling first seen. Two invitations set
    // a 500 ms timer on the main window and a title from string 384 with the count "2".
    Roster({Item("dave", ROSTER_INVITATION_RECEIVED), Item("Dave", ROSTER_INVITATION_RECEIVED),
            Item("erin", ROSTER_INVITATION_RECEIVED)});
    EXPECT_EQ((std::vector<std::u16string>{u"dave", u"erin"}), buddies.invitations);
    EXPECT_EQ(std::optional<uint32_t>(500), windows.Timer(DesktopWindow::Main, TIMER_SHOW_BUDDIES));
    EXPECT_EQ(Text(384, u"2"), buddies.InvitationTitle());

    // Kills the timer first, so a timer found afterwards can only come from this report.
    const auto timerAfter = [this](std::initializer_list<RosterEntry> items) {
        windows.KillTimer(DesktopWindow::Main, TIMER_SHOW_BUDDIES);
        Roster(items);
        return windows.Timer(DesktopWindow::Main, TIMER_SHOW_BUDDIES).has_value();
    };
    // The same two invitations set no timer, and a drop to one sets none either. That single
    // invitation switches the title to string 383. Going from one to two sets the timer again.
    EXPECT_FALSE(timerAfter({Item("dave", ROSTER_INVITATION_RECEIVED), Item("erin", ROSTER_INVITATION_RECEIVED)}));
    EXPECT_FALSE(timerAfter({Item("erin", ROSTER_INVITATION_RECEIVED)})) << "fewer invitations";
    EXPECT_EQ(Text(383), buddies.InvitationTitle());
    EXPECT_TRUE(timerAfter({Item("erin", ROSTER_INVITATION_RECEIVED), Item("fred", ROSTER_INVITATION_RECEIVED)}));
}

TEST_F(BuddyListTest, ARosterReportThatFindsTheDataLockedIsLoggedFreedAndChangesNothing)
{
    // release holds the refresh inside queryStats. holding tells the test the refresh has got
    // there, so the roster update below runs while the data lock is taken.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    buddies.SetOwnAccountName(u"anna");
    peer.buddies = std::vector<PeerComputer>{};
    // Statistics that never answer (nullopt) are reported only after the test lets go, so the
    // refresh cannot drop the lock early.
    peer.queryStats = [&]() -> std::optional<PeerStatistics> {
        holding.set_value();
        released.wait();
        return std::nullopt;
    };
    // A peer refresh holds the data lock while it waits for the statistics.
    std::thread refresh([this] { buddies.OnPeerOnline(); });
    holding.get_future().wait();

    tpn_test::LogCapture log;
    // Still returns true: the message is handled even though its report is dropped.
    EXPECT_TRUE(buddies.HandleMessage(
        WM_ROSTER_UPDATE,
        reinterpret_cast<uintptr_t>(Report({Item("bob", ROSTER_BUDDY), Item("dave", ROSTER_INVITATION_RECEIVED)})), 0));
    // Released before the join; otherwise join would wait forever on the blocked refresh.
    release.set_value();
    refresh.join();
    EXPECT_TRUE(log.Has("Could not obtain lock in OnRosterUpdateCallback. Roster update ignored"));
    // Nothing of the dropped report reached the data: no bob and no dave invitation.
    EXPECT_TRUE(buddies.Roster().Empty());
    EXPECT_TRUE(buddies.invitations.empty());
    // The report's copy was freed: LeakSanitizer checks it at exit.
}

TEST_F(BuddyListTest, ThePeerMergeShowsReportedBuddiesOnlineAndTheRestOffline)
{
    tpn_test::LogCapture log;
    // bob has two computers and olga, who is over the limit, has one. zack is not in the roster,
    // and anna's laptop belongs to the own account.
    peer.buddies = Computers({{"bob", "Attic"}, {"bob", "Study"}, {"olga", "Den"}, {"zack", "Hall"}, {"anna", "Laptop"}});
    Roster({Item("bob", ROSTER_BUDDY), Item("carl", ROSTER_BUDDY), Item("olga", ROSTER_BUDDY, false)});
    EXPECT_EQ(BUDDY_ONLINE, StateOf("bob"));
    // carl is in the roster, but the answer lists no computer of his, so he goes offline.
    EXPECT_EQ(BUDDY_OFFLINE, StateOf("carl")) << "no computer left";
    EXPECT_EQ(BUDDY_OVER_LIMIT, StateOf("olga"));
    // An over-limit buddy keeps its state even when the peer reports a computer for it. Both this
    // and an unknown account are logged and get no computer rows.
    EXPECT_TRUE(log.Has("Peer reported presence for buddy olga which exceeds the roster maximum"));
    EXPECT_TRUE(log.Has("Peer reported presence for buddy zack which is missing from the roster"));
    EXPECT_EQ(0u, log.CountContaining("buddy anna")) << "the own account's computers show at once";
    // Each account row is followed by its computer rows. The own account's computers follow the
    // own row with no log line.
    EXPECT_EQ((std::vector<BuddyRow>{{u"anna", BUDDY_OWN_ACCOUNT},
                                     {u"Laptop", kComputerRow},
                                     {u"bob", BUDDY_ONLINE},
                                     {u"Attic", kComputerRow},
                                     {u"Study", kComputerRow},
                                     {u"carl", BUDDY_OFFLINE},
                                     {u"olga", BUDDY_OVER_LIMIT}}),
              buddies.rows);
    // bob and carl count; olga, over the limit, does not.
    EXPECT_EQ(2, buddies.BuddyCount());
    EXPECT_GE(view.refreshes, 1);

    // One computer gone: it is dropped, bob stays online.
    peer.buddies = Computers({{"bob", "Study"}});
    buddies.OnPeerOnline();
    EXPECT_EQ(BUDDY_ONLINE, StateOf("bob"));
    EXPECT_EQ(1u, buddies.Roster().Entries()[1].locations.size());

    // No answer: every online buddy goes offline and loses its computers.
    peer.buddies.reset();
    buddies.OnPeerOnline();
    EXPECT_EQ(BUDDY_OFFLINE, StateOf("bob"));
    for (const BuddyEntry& entry : buddies.Roster().Entries())
        EXPECT_TRUE(entry.locations.empty()) << entry.name;
}

TEST_F(BuddyListTest, WithoutAnAnswerABuddyNotYetKnownOnlineStaysSoAndAnEmptyRosterIsLeftAlone)
{
    // With no roster yet a refresh does nothing, not even a view refresh.
    buddies.OnPeerOnline();
    EXPECT_EQ(0, view.refreshes) << "no answer, no roster";
    Roster({Item("bob", ROSTER_BUDDY)});
    // With no answer from the peer, a buddy not yet known online stays so, whereas an online buddy
    // went offline in the previous test.
    EXPECT_EQ(BUDDY_NOT_KNOWN_ONLINE, StateOf("bob"));
    peer.buddies = std::vector<PeerComputer>{};
    buddies.OnPeerOnline();
    EXPECT_EQ(BUDDY_OFFLINE, StateOf("bob"));
}

// 0 and 1 have fixed texts. Two or more use string 327 with thousands grouped by commas, e.g.
// 1234567 gives "1,234,567". -1 yields an empty label.
TEST_F(BuddyListTest, TheStatisticsGiveTheFileCountTextAndTheComputersLoads)
{
    struct Case {
        int files;
        std::u16string text;
    } const cases[] = {
        {0, u"No playable files\n"},
        {1, u"1 playable file\n"},
        {2, FormatText(Text(327), {u"2"})},
        {1234, FormatText(Text(327), {u"1,234"})},
        {1234567, FormatText(Text(327), {u"1,234,567"})},
        {-1, u""},
    };
    peer.buddies = Computers({{"bob", "Attic"}});
    for (const Case& c : cases) {
        peer.stats = PeerStatistics{c.files, {}};
        // The label is set to "before" each time, so a refresh that left it unchanged would fail
        // the case.
        buddies.statusText = u"before";
        buddies.OnPeerOnline();
        EXPECT_EQ(c.text, buddies.statusText) << c.files;
    }
    // The -1 case did not replace the count text: the last non-negative count's text is still
    // there.
    EXPECT_EQ(u"1,234,567", buddies.FileCountText());
    peer.stats.reset();
    buddies.OnPeerOnline();
    // The label was already empty after the -1 case, so this checks only that no answer leaves it
    // empty.
    EXPECT_EQ(u"", buddies.statusText) << "no answer keeps the label";

    // itemData holds the load in the upper 16 bits above the row kind. 0 leaves a plain computer
    // row, 65 stays normal, 66 and up mark the row busy, and 200 is capped at 100, e.g. 66 gives
    // (66 << 16) + kBusyComputerRow.
    Roster({Item("bob", ROSTER_BUDDY)});
    struct LoadCase {
        int load;
        uint32_t itemData;
    } const loads[] = {
        {0, kComputerRow}, {65, (65u << 16) + kComputerRow}, {66, (66u << 16) + kBusyComputerRow},
        {100, (100u << 16) + kBusyComputerRow}, {200, (100u << 16) + kBusyComputerRow},
    };
    for (const LoadCase& c : loads) {
        // Rows are anna, bob, Attic and Cellar. Cellar is known only from the statistics and is
        // added; "nobody" is not in the roster and gets no row.
        peer.stats = PeerStatistics{5, {{{"bob", "Attic"}, c.load}, {{"bob", "Cellar"}, c.load}, {{"nobody", "X"}, 9}}};
        buddies.OnPeerOnline();
        ASSERT_EQ(4u, buddies.rows.size());
        EXPECT_EQ(c.itemData, buddies.rows[2].itemData) << c.load;
        EXPECT_EQ(u"Cellar", buddies.rows[3].text) << "a computer only the statistics know is added";
    }
}

TEST_F(BuddyListTest, TheLimitTextSaysHowManyMoreBuddiesMayBeInvited)
{
    // The limit is 30. With 0 buddies the text is string 344, and from 1 to 28 it is string 342
    // with the remainder and the limit, e.g. 28 gives "2" and "30". 29 uses string 343, exactly 30
    // gives no text, and 31 uses string 317.
    struct Case {
        int buddies;
        std::u16string text;
    } const cases[] = {
        {0, Text(344, u"30")},
        {1, FormatText(Text(342), {u"29", u"30"})},
        {28, FormatText(Text(342), {u"2", u"30"})},
        {29, Text(343, u"30")},
        {30, u""},
        {31, Text(317, u"30")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, LimitText(texts, c.buddies)) << c.buddies;

    // Counted are the buddies in states 1 to 4.
    peer.buddies = std::vector<PeerComputer>{};
    Roster({Item("bob", ROSTER_BUDDY), Item("carl", ROSTER_ACCEPTED), Item("dora", ROSTER_INVITED),
            Item("olga", ROSTER_BUDDY, false)});
    // These four entries count as 2, so the label offers 28 more of 30 and is shown.
    EXPECT_EQ(2, buddies.BuddyCount());
    EXPECT_EQ(FormatText(Text(342), {u"28", u"30"}), buddies.limitText);
    EXPECT_TRUE(buddies.limitShown);
}

TEST_F(BuddyListTest, EveryRowKindHasItsTip)
{
    // The load of a computer row is its itemData shifted right by 16, e.g. Laptop shows 7 and
    // Attic 80.
    const std::vector<BuddyRow> rows = {
        {u"anna", BUDDY_OWN_ACCOUNT},       {u"Laptop", (7u << 16) + kComputerRow},
        {u"bob", BUDDY_NOT_KNOWN_ONLINE},   {u"carl", BUDDY_OFFLINE},
        {u"dora", BUDDY_ONLINE},            {u"eve", BUDDY_FOLLOWER},
        {u"fay", BUDDY_FOLLOWER_OVER_LIMIT}, {u"gus", BUDDY_OVER_LIMIT},
        {u"hal", BUDDY_INVITED},            {u"Attic", (80u << 16) + kBusyComputerRow},
        {u"ian", BUDDY_STATE_5},
    };
    // Titles use the display name where one is known: bob's tip says "Bobby".
    const DisplayNames names{{u"bob", u"Bobby"}};
    struct Case {
        size_t row;
        int x;
        std::optional<RowTip> tip;
    } const cases[] = {
        {0, 50, RowTip{Text(331), Text(392)}},
        {1, 34, RowTip{Text(346, u"Laptop"), Text(347, u"7")}},
        {1, 35, std::nullopt},
        {2, 50, RowTip{Text(318, u"Bobby"), Text(319)}},
        {3, 50, RowTip{Text(359, u"carl"), Text(349)}},
        {4, 50, RowTip{Text(360, u"dora"), Text(345, u"dora")}},
        {5, 50, RowTip{Text(359, u"eve"), Text(358, u"eve")}},
        {6, 50, RowTip{Text(359, u"fay"), Text(358, u"fay")}},
        {7, 50, RowTip{Text(391, u"30"), Text(350, u"gus")}},
        {8, 50, RowTip{Text(341, u"hal"), Text(362, u"hal")}},
        {9, 0, RowTip{Text(346, u"Attic"), Text(347, u"80")}},
        {10, 10, RowTip{Text(346, u"ian"), Text(347, u"0")}},
        {10, 40, std::nullopt},
        {11, 10, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<RowTip> tip = BuddyRowTip(texts, rows, c.row, c.x, names);
        ASSERT_EQ(c.tip.has_value(), tip.has_value()) << c.row << " at " << c.x;
        if (tip) {
            EXPECT_EQ(c.tip->title, tip->title) << c.row;
            EXPECT_EQ(c.tip->body, tip->body) << c.row;
        }
    }
    const std::vector<BuddyRow> alone = {{u"anna", BUDDY_OWN_ACCOUNT}, {u"bob", BUDDY_OFFLINE}};
    // When no computer row follows the own account, the body switches to string 382.
    EXPECT_EQ(Text(382), BuddyRowTip(texts, alone, 0, 50, names)->body) << "no computer of the own account";
}

TEST_F(BuddyListTest, TheInvitationButtonsIncludeTheirBounds)
{
    struct Case {
        int x;
        int y;
        InvitationZone zone;
    } const cases[] = {
        {5, 10, InvitationZone::None},    {6, 10, InvitationZone::Accept},  {26, 10, InvitationZone::Accept},
        {27, 10, InvitationZone::None},   {31, 10, InvitationZone::None},   {32, 10, InvitationZone::Decline},
        {52, 10, InvitationZone::Decline}, {53, 10, InvitationZone::None},  {10, 4, InvitationZone::None},
        {10, 5, InvitationZone::Accept},  {40, 15, InvitationZone::Decline}, {40, 16, InvitationZone::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.zone, InvitationZoneAt(c.x, c.y)) << c.x << "," << c.y;

    const DisplayNames names{{u"dave", u"David"}};
    // The title uses the display name, and the body names the button under the point. A point in
    // the gap gives no tip at all.
    EXPECT_EQ(Text(340, u"David"), InvitationTip(texts, u"dave", 6, 5, names)->title);
    EXPECT_EQ(Text(312), InvitationTip(texts, u"dave", 6, 5, names)->body);
    EXPECT_EQ(Text(313), InvitationTip(texts, u"dave", 52, 15, names)->body);
    EXPECT_FALSE(InvitationTip(texts, u"dave", 29, 10, names));
}

TEST_F(BuddyListTest, AClickOnAnInvitationButtonAnswersItAndTheGapDoesNothing)
{
    Roster({Item("dave", ROSTER_INVITATION_RECEIVED), Item("erin", ROSTER_INVITATION_RECEIVED)});
    // Arguments are the invitation's index, then x and y. A click in the gap and a click on index
    // 5, past the two invitations, send nothing.
    buddies.OnInvitationClick(0, 29, 10);
    buddies.OnInvitationClick(5, 10, 10);
    EXPECT_TRUE(requests.sent.empty());
    // erin is declined first, so dave is still at index 0 for the accept.
    buddies.OnInvitationClick(1, 40, 10);
    buddies.OnInvitationClick(0, 10, 10);
    EXPECT_EQ((std::vector<std::string>{"decline erin", "accept dave"}), requests.sent);
    EXPECT_TRUE(buddies.invitations.empty());
}

TEST_F(BuddyListTest, TheContextMenuRemovesTheBuddyOfTheRowOrOfTheComputer)
{
    const std::vector<BuddyRow> rows = {
        {u"anna", BUDDY_OWN_ACCOUNT}, {u"Laptop", kComputerRow}, {u"bob", BUDDY_ONLINE},
        {u"Attic", kComputerRow},     {u"Study", kComputerRow},  {u"carl", BUDDY_OFFLINE},
    };
    const std::optional<size_t> none;
    // A computer row walks up to the nearest account row above it. Row 0 never offers removal, so
    // the own account and its Laptop give none. Row 6 is past the end.
    const std::pair<size_t, std::optional<size_t>> cases[] = {
        {0, none}, {1, none}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {6, none},
    };
    for (const auto& [row, target] : cases)
        EXPECT_EQ(target, MenuTarget(rows, row)) << row;
    // A computer with no account row above it reaches the top and gives none.
    const std::vector<BuddyRow> orphan = {{u"Attic", kComputerRow}, {u"bob", BUDDY_OFFLINE}};
    EXPECT_EQ(none, MenuTarget(orphan, 0)) << "the top reached";
    const std::vector<BuddyRow> first = {{u"bob", BUDDY_OFFLINE}, {u"Attic", kComputerRow}};
    EXPECT_EQ(none, MenuTarget(first, 0)) << "row 0 offers nothing";
    EXPECT_EQ(none, MenuTarget(first, 1));
}

TEST_F(BuddyListTest, RowsShowTheDisplayNameInParenthesesAndTipsTheDisplayNameAlone)
{
    peer.buddies = Computers({{"bob", "Attic"}});
    Roster({Item("bob", ROSTER_BUDDY), Item("carl", ROSTER_BUDDY)});
    // wParam carries the attributes and lParam a strdup'd account name; the handler takes both.
    EXPECT_TRUE(buddies.HandleMessage(WM_ACCOUNT_ATTRIBUTES,
                                      reinterpret_cast<uintptr_t>(new AccountAttributes{"b@x.org", "Bobby"}),
                                      reinterpret_cast<intptr_t>(strdup("bob"))));
    EXPECT_TRUE(buddies.HandleMessage(WM_ACCOUNT_ATTRIBUTES,
                                      reinterpret_cast<uintptr_t>(new AccountAttributes{"c@x.org", ""}),
                                      reinterpret_cast<intptr_t>(strdup("carl"))));
    buddies.SetOwnAttributes({"a@x.org", "Anna A."});
    ASSERT_EQ(4u, buddies.rows.size());
    EXPECT_EQ(u"anna (Anna A.)", DrawnRowText(texts, buddies.rows[0], buddies.displayNames));
    EXPECT_EQ(u"bob (Bobby)", DrawnRowText(texts, buddies.rows[1], buddies.displayNames));
    EXPECT_EQ(u"Attic", DrawnRowText(texts, buddies.rows[2], buddies.displayNames));
    // carl's full name is empty, so his row has no parentheses and is drawn with string 365 around
    // the account name.
    EXPECT_EQ(Text(365, u"carl"), DrawnRowText(texts, buddies.rows[3], buddies.displayNames));
    EXPECT_EQ(Text(360, u"Bobby"), BuddyRowTip(texts, buddies.rows, 1, 50, buddies.displayNames)->title);

    AccountAttributes own;
    ASSERT_TRUE(buddies.GetOwnAttributes(own));
    EXPECT_EQ("Anna A.", own.fullName);
    // The comparison ignores case and returns -1, 0 or 1; a longer text with the same start sorts
    // after the shorter one.
    EXPECT_EQ(-1, CompareRowTexts(u"Bob", u"carl"));
    EXPECT_EQ(0, CompareRowTexts(u"BOB", u"bob"));
    EXPECT_EQ(1, CompareRowTexts(u"bobby", u"Bob"));
}

TEST_F(BuddyListTest, MissingPayloadsAreFreedAndChangeNothing)
{
    // Each message lacks one of its payloads, or is not one the list reacts to with a change. All
    // are handled, and the payload that did arrive is expected to be freed.
    EXPECT_TRUE(buddies.HandleMessage(WM_ROSTER_UPDATE, 0, 0));
    EXPECT_TRUE(buddies.HandleMessage(WM_ACCOUNT_ATTRIBUTES,
                                      reinterpret_cast<uintptr_t>(new AccountAttributes{"b@x.org", "Bobby"}), 0));
    EXPECT_TRUE(buddies.HandleMessage(WM_ACCOUNT_ATTRIBUTES, 0, reinterpret_cast<intptr_t>(strdup("bob"))));
    EXPECT_TRUE(buddies.HandleMessage(WM_MESSAGE_RECEIVED, reinterpret_cast<uintptr_t>(new XmppMessage{"bob", "hi", "", ""}), 0));
    EXPECT_TRUE(buddies.HandleMessage(WM_MESSAGE_RECEIVED, 0, 0));
    // These peer notices carry their own message id in wParam, the same shape WM_PEER_ONLINE uses
    // below. They cause no peer query.
    EXPECT_TRUE(buddies.HandleMessage(WM_PEER_CONNECTING, WM_PEER_CONNECTING, 0));
    EXPECT_TRUE(buddies.HandleMessage(WM_PEER_SUBSCRIBED, WM_PEER_SUBSCRIBED, 0));
    EXPECT_TRUE(buddies.Roster().Empty());
    EXPECT_TRUE(buddies.displayNames.empty());
    EXPECT_EQ(0, peer.buddyQueries.load());
    // An application event is not the buddy list's, so it returns false.
    EXPECT_FALSE(buddies.HandleMessage(WM_APP_EVENT, 0, 0));
}

TEST_F(BuddyListTest, TheTimerAndThePeersNoticeRefreshFromThePeer)
{
    buddies.OnInitDialog();
    // The 30 s refresh timer belongs to the buddy list window. TIMER_SHOW_BUDDIES is the main
    // window's, so OnTimer declines it.
    EXPECT_EQ(std::optional<uint32_t>(30000), windows.Timer(DesktopWindow::BuddyList, TIMER_PEER_REFRESH));
    EXPECT_TRUE(buddies.OnTimer(TIMER_PEER_REFRESH));
    EXPECT_FALSE(buddies.OnTimer(TIMER_SHOW_BUDDIES));
    EXPECT_TRUE(buddies.HandleMessage(WM_PEER_ONLINE, WM_PEER_ONLINE, 0));
    // One query from the timer and one from the online notice.
    EXPECT_EQ(2, peer.buddyQueries.load());
}

TEST_F(BuddyListTest, ApplicationCommandsGoToTheMainWindowAndHelpCommandsToTheirDialogs)
{
    // The command is not acted on here: it is posted to the main window as WM_APP_EVENT with the
    // event in wParam.
    EXPECT_TRUE(buddies.OnCommand(APP_EVENT_RESTART_PEER));
    RunBuddyListQueue();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(DesktopWindow::Main, posted[0].window);
    EXPECT_EQ(WM_APP_EVENT, posted[0].message);
    EXPECT_EQ(static_cast<uintptr_t>(APP_EVENT_RESTART_PEER), posted[0].wParam);

    EXPECT_TRUE(buddies.OnCommand(160));
    EXPECT_TRUE(buddies.OnCommand(161));
    // Between them, 160 and 161 open the readme page once and the about box once.
    EXPECT_EQ(std::vector<std::u16string>{u"Readme.htm"}, dialogs.pages);
    EXPECT_EQ(1, dialogs.abouts);

    // 162 with an empty roster.
    EXPECT_TRUE(buddies.OnCommand(162));
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(Text(322), boxes.shown[0].text);
    EXPECT_EQ(Text(321), boxes.shown[0].caption);
    EXPECT_EQ(kBoxIconInformation, boxes.shown[0].style);
    EXPECT_TRUE(dialogs.offered.empty());

    // The invitation: only 1020 of 1018-1021 acts, and only with a name.
    buddies.SetOwnAccountName(u"anna");
    // 1018 returns true but opens nothing. 1020 opens the invite dialog each time, with the own
    // name, and only a non-empty name sends an invitation.
    EXPECT_TRUE(buddies.OnCommand(1018));
    EXPECT_TRUE(buddies.OnCommand(1020));
    dialogs.invite = u"bob";
    EXPECT_TRUE(buddies.OnCommand(1020));
    EXPECT_EQ((std::vector<std::u16string>{u"anna", u"anna"}), dialogs.invitedBy);
    EXPECT_EQ(std::vector<std::string>{"invite bob"}, requests.sent);
    // Ids outside the handled ones return false.
    EXPECT_FALSE(buddies.OnCommand(1022));
    EXPECT_FALSE(buddies.OnCommand(144));
}

TEST_F(BuddyListTest, ARemovalSendsOneRequestPerCheckedNameAndRepaintsOnce)
{
    Roster({Item("bob", ROSTER_BUDDY), Item("carl", ROSTER_BUDDY)});
    // The removal dialog offers every name, the own account included. An empty selection sends
    // nothing and does not repaint.
    EXPECT_TRUE(buddies.OnCommand(162));
    EXPECT_EQ((std::vector<std::u16string>{u"anna", u"bob", u"carl"}), dialogs.offered);
    EXPECT_TRUE(requests.sent.empty());
    EXPECT_EQ(0, view.repaints);

    dialogs.removal = {u"carl", u"bob"};
    // One delete per checked name, in the dialog's order, followed by a single repaint.
    EXPECT_TRUE(buddies.OnCommand(162));
    EXPECT_EQ((std::vector<std::string>{"delete carl", "delete bob"}), requests.sent);
    EXPECT_EQ(1, view.repaints);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(BuddyListTest, TheRowMenuAsksBeforeItRemovesAndIdsBeyondTheRowsAreNotHandled)
{
    Roster({Item("bob", ROSTER_BUDDY)});
    ASSERT_EQ(2u, buddies.rows.size());
    // The row menu's command is kRemoveBuddyCommand plus the row index.
    EXPECT_EQ(Text(367, u"bob"), buddies.RemoveMenuText(1));
    boxes.answers = {kAnswerCancel};
    EXPECT_TRUE(buddies.OnCommand(kRemoveBuddyCommand + 1));
    EXPECT_TRUE(requests.sent.empty());
    // The scripted answers are used up, so the second confirmation goes through and the delete is
    // sent.
    EXPECT_TRUE(buddies.OnCommand(kRemoveBuddyCommand + 1));
    EXPECT_EQ(std::vector<std::string>{"delete bob"}, requests.sent);
    ASSERT_EQ(2u, boxes.shown.size());
    EXPECT_EQ(Text(388, u"bob"), boxes.shown[1].text);
    EXPECT_EQ(Text(314), boxes.shown[1].caption);
    EXPECT_EQ(kBoxOkCancel | kBoxIconExclamation, boxes.shown[1].style);
    // Row 2 does not exist with two rows, so the command is not handled.
    EXPECT_FALSE(buddies.OnCommand(kRemoveBuddyCommand + 2));
}

TEST_F(BuddyListTest, HideAndClearPostToTheWindowAndABuddyNotFoundShowsTheBox)
{
    buddies.SetOwnAttributes({"a@x.org", "Anna"});
    Roster({Item("bob", ROSTER_BUDDY), Item("dave", ROSTER_INVITATION_RECEIVED)});
    // Called from another thread, Hide and Clear post to the buddy list window instead of touching
    // the view. The roster data is cleared at once.
    std::thread other([this] {
        buddies.Hide();
        buddies.Clear();
    });
    other.join();
    EXPECT_EQ(0, view.hides) << "not on the subscription's thread";
    EXPECT_TRUE(buddies.Roster().Empty());
    // Running the queued posts hides the view once and resets the labels, rows, invitations,
    // display names and own attributes.
    RunBuddyListQueue();
    EXPECT_EQ(1, view.hides);
    EXPECT_EQ(Text(387), buddies.statusText);
    EXPECT_TRUE(buddies.rows.empty());
    EXPECT_TRUE(buddies.invitations.empty());
    EXPECT_TRUE(buddies.limitText.empty());
    EXPECT_TRUE(buddies.displayNames.empty());
    AccountAttributes own;
    EXPECT_FALSE(buddies.GetOwnAttributes(own));

    // Carries no payload and shows an error box.
    EXPECT_TRUE(buddies.HandleMessage(WM_BUDDY_NOT_FOUND, 0, 0));
    ASSERT_EQ(1u, boxes.shown.size());
    EXPECT_EQ(Text(339), boxes.shown[0].text);
    EXPECT_EQ(Text(338), boxes.shown[0].caption);
    EXPECT_EQ(kBoxIconError, boxes.shown[0].style);
}

} // namespace
} // namespace desktop_test
