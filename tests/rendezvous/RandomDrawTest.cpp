// Fresh processes started together must not draw alike: a recreated
// database is told from the one it replaced by its signature alone, and the
// connection server pairs a browsing side by its connection id.
#include "support/CommandOutput.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

TEST(RandomDrawTest, ProcessesStartedTogetherDrawApart)
{
    constexpr int kProcesses = 3;
    tpn_test::TemporaryFolder folder;
    std::string command;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string own = folder.File(std::to_string(i));
        command += "mkdir '" + own + "' && " RANDOM_DRAW_PROBE " '" + own + "' > '" + own + ".out' & ";
    }
    command += "wait; cat '" + folder.Path() + "'/*.out";
    tpn_test::CommandOutput output;
    ASSERT_TRUE(tpn_test::RunCommand(command, output));

    std::istringstream lines(output.text);
    std::set<int> signatures;
    std::set<int> connectionIds;
    int first = 0, second = 0, connectionId = 0, processes = 0;
    while (lines >> first >> second >> connectionId) {
        ++processes;
        EXPECT_NE(0, first);
        signatures.insert(first);
        signatures.insert(second);
        connectionIds.insert(connectionId);
    }
    ASSERT_EQ(kProcesses, processes) << output.text;
    EXPECT_EQ(2u * kProcesses, signatures.size()) << output.text;
    EXPECT_EQ(static_cast<size_t>(kProcesses), connectionIds.size()) << output.text;
}

} // namespace
