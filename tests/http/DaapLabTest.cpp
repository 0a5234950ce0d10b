// Builds the mDNS lab (tools/daaplab/daaplab.sh) and runs daap_lab_probe in it.
#include <string>

#include <gtest/gtest.h>

#include "support/LabProbe.h"

namespace {

TEST(DaapLab, SharesAreAnnouncedAndWithdrawnThroughTheSystemService)
{
    const std::string command = "'" DAAPLAB_SCRIPT "' '" DAAPLAB_PROBE "' 2>&1";
    tpn_test::ExpectLabProbePasses(command);
}

} // namespace
