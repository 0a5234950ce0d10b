// Runs every shared table case of the framework's value classes, one test
// per case.
#include <gtest/gtest.h>

#include "cases/CaseTables.h"

namespace {

struct NamedCase {
    const char* table;
    const TableCase* c;
};

// Flattens every table into one list, table by table, in the order AllCaseTables returns them.
std::vector<NamedCase> AllCases()
{
    std::vector<NamedCase> cases;
    for (const CaseTable& table : AllCaseTables())
        for (size_t i = 0; i < table.count; ++i)
            cases.push_back({table.name, &table.cases[i]});
    return cases;
}

class FrameworkCaseTest : public ::testing::TestWithParam<NamedCase> {};

TEST_P(FrameworkCaseTest, GivesTheExpectedOutcome)
{
    const TableCase& c = *GetParam().c;
    EXPECT_EQ(c.run(), c.expected) << GetParam().table << ": " << c.name;
}

// The number is the case's index in the flattened list, not within its own table. Adding a case to
// one table therefore renumbers the tests of every later table.
std::string CaseName(const ::testing::TestParamInfo<NamedCase>& info)
{
    std::string name = std::string(info.param.table) + "_" + std::to_string(info.index);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tables, FrameworkCaseTest, ::testing::ValuesIn(AllCases()), CaseName);

} // namespace
