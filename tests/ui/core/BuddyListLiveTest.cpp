// The buddy list's controller on the real XMPP worker, logged in to the
// fixture's prosody, asking the real peer program in a lab of its own.
#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "LiveSessions.h"
#include "RealPeerLab.h"
#include "ui/core/AccountSession.h"
#include "ui/core/BuddyListDlg.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/PeerControlClient.h"
#include "ui/core/PeerProcess.h"
#include "ui/core/ProcessPeerControl.h"

namespace desktop_test {
namespace {

using xmpp_test::LiveUser;
using xmpp_test::PollAll;
using Lines = std::vector<std::string>;

// bob invites alice, who accepts; both sessions end. Answers bob's name.
void MakeMutualBuddies(const std::string& alice, std::string& bobName)
{
    LiveUser aliceUser("localhost", alice);
    LiveUser bob;
    bobName = bob.account;
    bob.manager().InviteAccount(alice.c_str());
    ASSERT_TRUE(PollAll({&aliceUser, &bob}, [&] { return aliceUser.Roster() == Lines{bob.account + ":3"}; }))
        << testing::PrintToString(aliceUser.Roster());
    aliceUser.manager().AcceptInvitation(bob.account.c_str());
    ASSERT_TRUE(PollAll({&aliceUser, &bob}, [&] {
        return aliceUser.Roster() == Lines{bob.account + ":0"} && bob.Roster() == Lines{alice + ":0"};
    })) << testing::PrintToString(aliceUser.Roster());
}

// alice's desktop: the controllers on the harness, the buddy list's
// messages handed to its controller, which asks the peer through client.
struct AliceDesktop {
    explicit AliceDesktop(PeerControlClient& client)
    {
        peer.queryBuddies = [&client] { return AskBuddies(client); };
        peer.queryStats = [&client] { return AskStats(client); };
        h.buddyListMessages = [this](const WindowMessageRecord& record) {
            (void)buddies.HandleMessage(record.message, record.wParam, record.lParam);
        };
    }
    // Logged in as the program does; returns once the roster shows.
    bool LogIn(const std::string& alice)
    {
        h.Start();
        h.RunPending();
        buddies.SetOwnAccountName(ToUtf16(alice));
        h.main->Session()->Login(DesktopWindow::Login, alice, "pw");
        return h.RunUntil([this] { return buddies.rows.size() >= 2; });
    }

    DesktopHarness h;
    FakePeer peer;
    RecordingBuddyView view;
    ScriptedBuddyDialogs dialogs;
    BuddyListDlg buddies{{h.texts, h.windows, h.boxes, peer, view, dialogs}};
};

TEST(BuddyListLive, TheRosterReportListsTheOwnAccountFirstAndTheBuddyAsThePeerSeesIt)
{
    const std::string alice = xmpp_test::FreshAccountName();
    std::string bob;
    MakeMutualBuddies(alice, bob);
    if (HasFatalFailure())
        return;

    ui_core_test::RealPeerLab lab(alice);
    peer_process::StartPeerAfterLogin(*lab.preferences, lab.Installation());
    ASSERT_GT(lab.WaitForStoredPort(), 0) << lab.PeerLog();
    PeerControlClient client(*lab.preferences, lab.configuredPort.port);
    {
        // A peer alone reports nobody: bob is a buddy without a computer online.
        AliceDesktop desktop(client);
        ASSERT_TRUE(desktop.LogIn(alice));
        EXPECT_EQ((std::vector<BuddyRow>{{ToUtf16(alice), BUDDY_OWN_ACCOUNT}, {ToUtf16(bob), BUDDY_OFFLINE}}),
                  desktop.buddies.rows);
        EXPECT_EQ(u"No playable files\n", desktop.buddies.statusText);
        EXPECT_EQ(1, desktop.buddies.BuddyCount());
    }

    peer_process::GracefulPeerShutdown(client, lab.Installation());
    ASSERT_EQ(0, peer_process::FindRunningPeer(peer_process::PeerProgramPath(lab.Installation())));
    {
        // No answer: nothing is known about bob's computers.
        AliceDesktop desktop(client);
        ASSERT_TRUE(desktop.LogIn(alice));
        EXPECT_EQ((std::vector<BuddyRow>{{ToUtf16(alice), BUDDY_OWN_ACCOUNT}, {ToUtf16(bob), BUDDY_NOT_KNOWN_ONLINE}}),
                  desktop.buddies.rows);
        EXPECT_EQ(u"", desktop.buddies.statusText);
    }
}

} // namespace
} // namespace desktop_test
