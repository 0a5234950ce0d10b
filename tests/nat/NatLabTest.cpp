// One NAT lab per recipe: real routers (network namespaces with nftables
// rules) between the NAT test and a real STUN server. Each case builds its
// lab with tools/natlab/natlab.sh, which runs nat_lab_probe in the host
// namespace twice (the second time after flushing the router's state, as a
// later run in the same lab would) and tears the lab down again.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/CommandOutput.h"

namespace {

struct Recipe {
    const char* name;
    const char* category;
    bool noNatLine; // only a host without NAT may say so
};

void PrintTo(const Recipe& recipe, std::ostream* out)
{
    *out << recipe.name;
}

std::string nameOf(const testing::TestParamInfo<Recipe>& info)
{
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += *c == '-' ? '_' : *c;
    return name;
}

constexpr int kRuns = 2;

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class NatLab : public testing::TestWithParam<Recipe> {};

TEST_P(NatLab, RecipeGivesItsCategory)
{
    const Recipe& recipe = GetParam();
    const std::string command = std::string("NATLAB_EXPECT=") + recipe.category
                                + " NATLAB_NO_NAT_LINE=" + (recipe.noNatLine ? "1" : "0") + " '" NATLAB_SCRIPT "' "
                                + recipe.name + " --runs " + std::to_string(kRuns) + " '" NATLAB_PROBE "' 2>&1";
    tpn_test::CommandOutput run;
    ASSERT_TRUE(tpn_test::RunCommand(command, run));
    const std::string& output = run.text;
    if (run.exitCode == tpn_test::kLabUnavailable)
        GTEST_SKIP() << "NAT lab not available here: " << output;
    EXPECT_EQ(run.exitCode, 0) << output;
    // The probe skips outside a lab: make sure it really ran its check.
    EXPECT_EQ(occurrences(output, "[  PASSED  ] 1 test."), kRuns) << output;
}

INSTANTIATE_TEST_SUITE_P(Recipes, NatLab,
                         testing::Values(Recipe{"full-cone", "0x1011", false},
                                         Recipe{"address-restricted", "0x1021", false},
                                         Recipe{"port-restricted", "0x1041", false},
                                         Recipe{"incrementing", "0x2141", false}, Recipe{"random", "0x2241", false},
                                         Recipe{"blocked", "2", false}, Recipe{"none", "0x1011", true}),
                         nameOf);

} // namespace
