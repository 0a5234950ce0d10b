// Builds the mDNS lab (tools/daaplab/daaplab.sh) and runs browse_dnssd_probe in it.
#include <string>

#include <gtest/gtest.h>

#include "support/LabProbe.h"

namespace {

TEST(BrowseDnssdLab, TheBridgeFindsOurSharesThroughTheSystemService)
{
    const std::string command = "'" DAAPLAB_SCRIPT "' '" BROWSE_DNSSD_PROBE "' 2>&1";
    tpn_test::ExpectLabProbePasses(command);
}

} // namespace
