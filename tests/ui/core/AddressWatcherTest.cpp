// The address watcher in a network namespace of the test's own: a change
// of the addresses ends the peer, removes the tray and posts one status.
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "DesktopHarness.h"
#include "ui/core/AccountSession.h"
#include "ui/core/DesktopMessages.h"

namespace desktop_test {
namespace {

// Leaves the machine's network for a namespace of this process, loopback up.
bool EnterNamespace(std::string& reason)
{
    if (::geteuid() != 0) {
        reason = "needs root";
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        reason = "unshare(CLONE_NEWNET) failed";
        return false;
    }
    if (std::system("ip link set lo up") != 0) {
        reason = "the ip tool failed";
        return false;
    }
    return true;
}

size_t Statuses(const TestWindows& windows)
{
    size_t count = 0;
    for (const WindowMessageRecord& record : windows.dispatched)
        count += record.message == WM_CONNECTION_STATUS;
    return count;
}

TEST(AddressWatcher, AChangeEndsThePeerAndRestartsTheLoginOnce)
{
    std::string reason;
    if (!EnterNamespace(reason))
        GTEST_SKIP() << reason;
    RtnetlinkAddressWatcher watcher;
    xmpp_test::XmppSettings settings;
    settings.port = 1; // no login here: the session is told it logged in
    DesktopHarness h(settings, &watcher);
    h.Start();
    h.RunPending();
    h.SetString(u"Account Name", "anna");
    h.main->Session()->OnLoggedIn("anna", u"anna", "secret1", u"secret1");
    h.main->OnLoginSucceeded("anna");
    ASSERT_TRUE(h.main->AddressWatcherRunning());
    h.windows.dispatched.clear();

    ASSERT_EQ(0, std::system("ip addr add 10.77.0.1/32 dev lo"));
    ASSERT_TRUE(h.RunUntil([&] { return Statuses(h.windows) == 1; }));
    EXPECT_EQ(1, h.peer.shutdowns);
    EXPECT_FALSE(h.LoggedIn()) << "the status logged the session out";
    EXPECT_FALSE(h.shell.trayShown);
    EXPECT_TRUE(h.RunUntil([&] { return !h.main->AddressWatcherRunning(); }));

    // The watcher of this login is spent: a second change does nothing.
    ASSERT_EQ(0, std::system("ip addr add 10.77.0.2/32 dev lo"));
    EXPECT_FALSE(h.RunUntil([&] { return Statuses(h.windows) > 1; }, std::chrono::milliseconds(500)));
    EXPECT_EQ(1, h.peer.shutdowns);
}

} // namespace
} // namespace desktop_test
