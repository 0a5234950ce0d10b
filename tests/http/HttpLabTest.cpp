// Builds the two-host lab (tools/natlab/natlab.sh none --peer none) and runs
// http_lab_probe in it: a server on one host, requests from the other.
#include <string>

#include <gtest/gtest.h>

#include "support/LabProbe.h"

namespace {

TEST(HttpLab, OtherMachinesAreRefusedAtAccept)
{
    const std::string command = "'" NATLAB_SCRIPT "' none --peer none '" HTTPLAB_PROBE "' 2>&1";
    tpn_test::ExpectLabProbePasses(command);
}

} // namespace
