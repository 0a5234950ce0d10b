/*
 * Checks three things about DebugLog: a line written before Open goes nowhere, four threads
 * writing at once never tear or mix a line, and Open fails on a path whose folder does not exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "plugins/browse/DebugLog.h"
#include "support/TemporaryFolder.h"

namespace {

// The window thread and the network threads write at once: every line
// comes out whole.
TEST(DebugLogTest, LinesOfSeveralThreadsStayWhole)
{
    tpn_test::TemporaryFolder folder;
    DebugLog log;
    log.Line("before the file: nowhere");
    ASSERT_TRUE(log.Open(folder.File("debuglog.txt")));
    std::vector<std::thread> writers;
    for (char letter : {'a', 'b', 'c', 'd'})
        writers.emplace_back([&log, letter] {
            for (int i = 0; i < 500; ++i)
                log.Line(std::string(200, letter));
        });
    for (std::thread& writer : writers)
        writer.join();
    log.Close();

    std::ifstream file(folder.File("debuglog.txt"));
    std::string line;
    size_t lines = 0;
    while (std::getline(file, line)) {
        ++lines;
        // Each line must be 200 copies of its own first letter, so an interleaved or cut line
        // fails. An empty line is compared against 200 '?' and fails too.
        ASSERT_EQ(line, std::string(200, line.empty() ? '?' : line[0]));
    }
    // This is 4 writers times 500 lines; the line logged before Open must not be in the file.
    EXPECT_EQ(lines, 2000u);
    EXPECT_FALSE(DebugLog().Open(folder.File("missing/debuglog.txt")));
}

} // namespace
