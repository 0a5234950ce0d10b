// Builds the mDNS lab (tools/daaplab/daaplab.sh) and runs browse_dnssd_probe in it.
#include <string>

#include <gtest/gtest.h>

#include "support/CommandOutput.h"

namespace {

TEST(BrowseDnssdLab, TheBridgeFindsOurSharesThroughTheSystemService)
{
    const std::string command = "'" DAAPLAB_SCRIPT "' '" BROWSE_DNSSD_PROBE "' 2>&1";
    tpn_test::CommandOutput run;
    ASSERT_TRUE(tpn_test::RunCommand(command, run));
    if (run.exitCode == tpn_test::kLabUnavailable)
        GTEST_SKIP() << "lab not available here: " << run.text;
    EXPECT_EQ(0, run.exitCode) << run.text;
    // The probe skips outside a lab: make sure it really ran its check.
    EXPECT_NE(std::string::npos, run.text.find("[  PASSED  ] 1 test.")) << run.text;
}

} // namespace
