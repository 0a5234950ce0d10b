// The program's peer control over the peer process functions: the restart
// thread deletes the data files only for a reset and then has the peer
// started again; a start after a login stores 0 as "HTTP Port".
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "ProsodyHarness.h"
#include "XmppTestSupport.h"
#include "ui/core/DesktopStrings.h"
#include "ui/core/ProcessPeerControl.h"

namespace desktop_test {
namespace {

TEST(ProcessPeerControl, RestartDeletesTheDataFilesOnlyForAReset)
{
    xmpp_test::XmppSettings settings;
    settings.port = 1;
    xmpp_test::XmppTestHome home(settings);
    // Nobody answers the shutdown request there.
    ASSERT_TRUE(home.Config().Preferences().SetIntValue(u"HTTP Port", prosody_harness::PickFreePort()));
    const std::string dataFile = home.Config().ConfigFolder().ToNative() + "/ClientDatabase.db";
    std::ofstream(dataFile) << "data";
    desktop::ProcessPeerControl peer(home.Config());
    for (bool reset : {false, true}) {
        std::promise<void> startedAgain;
        peer.StartRestartThread(reset, [&startedAgain] { startedAgain.set_value(); });
        ASSERT_EQ(std::future_status::ready, startedAgain.get_future().wait_for(std::chrono::seconds(20)));
        EXPECT_EQ(!reset, std::filesystem::exists(dataFile)) << reset;
    }
}

} // namespace
} // namespace desktop_test
