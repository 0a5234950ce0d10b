// Runs the NAT test inside a host namespace of the NAT lab (tools/natlab)
// and checks the category the lab's recipe must give. Started by the lab
// tests through natlab.sh; run anywhere else it skips.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "nat/NatDiag.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace {

const char* variable(const char* name)
{
    const char* value = getenv(name);
    return value && value[0] ? value : nullptr;
}

TEST(NatLabProbe, RecipeGivesItsCategory)
{
    const char* server1 = variable("NATLAB_SERVER1");
    const char* server2 = variable("NATLAB_SERVER2");
    const char* port1 = variable("NATLAB_PORT1");
    const char* port2 = variable("NATLAB_PORT2");
    const char* expected = variable("NATLAB_EXPECT");
    const char* noNatLine = variable("NATLAB_NO_NAT_LINE");
    if (!server1 || !server2 || !port1 || !port2 || !expected || !noNatLine)
        GTEST_SKIP() << "not inside a NAT lab: run through tools/natlab/natlab.sh (the nat_lab_tests do)";

    LogCapture log;
    const NatCategory category = DetectNatCategory(0, server1, atoi(port1), server2, atoi(port2));
    EXPECT_EQ(category, static_cast<NatCategory>(strtol(expected, nullptr, 0)))
        << "recipe " << variable("NATLAB_RECIPE") << " gave 0x" << std::hex << category;
    EXPECT_EQ(log.CountContaining("No NAT detected when testing against STUN servers") > 0,
              std::string(noNatLine) == "1");
    if (HasFailure()) {
        for (const std::string& message : log.Messages())
            std::cout << "  log: " << message << "\n";
    }
}

} // namespace
