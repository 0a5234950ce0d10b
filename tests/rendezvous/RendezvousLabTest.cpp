// Two peers behind NAT routers of the lab (tools/natlab/natlab.sh with a
// second host) meet through the stand-in connection server: each case builds
// its lab, runs rendezvous_lab_probe in it and tears it down again.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/LabProbe.h"

namespace {

struct Pairing {
    const char* serving;  // recipe of the first host
    const char* browsing; // recipe of the second host
    const char* expected; // transport/traversal, or "lan" for the same-network shortcut
};

void PrintTo(const Pairing& pairing, std::ostream* out)
{
    *out << pairing.serving << " with " << pairing.browsing;
}

std::string nameOf(const testing::TestParamInfo<Pairing>& info)
{
    std::string name;
    for (const char* c = info.param.serving; *c; ++c)
        name += *c == '-' ? '_' : *c;
    name += "_with_";
    for (const char* c = info.param.browsing; *c; ++c)
        name += *c == '-' ? '_' : *c;
    return name;
}

class RendezvousLab : public testing::TestWithParam<Pairing> {};

TEST_P(RendezvousLab, PeersMeetAndExchangeBuffers)
{
    const Pairing& pairing = GetParam();
    const std::string command = std::string("RDVLAB_EXPECT=") + pairing.expected + " '" NATLAB_SCRIPT "' " +
                                pairing.serving + " --peer " + pairing.browsing + " '" RDVLAB_PROBE
                                "' --gtest_filter=RendezvousLabProbe.ServingSide 2>&1";
    tpn_test::ExpectLabProbePasses(command);
}

INSTANTIATE_TEST_SUITE_P(Pairings, RendezvousLab,
                         testing::Values(Pairing{"port-restricted", "port-restricted", "1/1"},
                                         Pairing{"incrementing", "port-restricted", "1/2"},
                                         Pairing{"random", "port-restricted", "2/3"},
                                         Pairing{"none", "none", "lan"}),
                         nameOf);

} // namespace
