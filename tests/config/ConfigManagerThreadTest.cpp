// Buddy lists read by several threads while the desktop program rewrites
// buddies.xml: every reader gets a whole list, never a mix or a partial one.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "ConfigManagerFixture.h"
#include "config/BuddyListFile.h"

namespace {

using config_test::ConfigManagerTest;
using config_test::Document;

TEST_F(ConfigManagerTest, ReadersAlwaysGetAWholeBuddyList)
{
    Initialize();
    const std::vector<TpnText> first{"anna", "bob", "carla"};
    const std::vector<TpnText> second{"dora", "emil"};
    const std::string documents[] = {
        Document("<BuddyList><buddies>anna</buddies><buddies>bob</buddies><buddies>carla</buddies></BuddyList>"),
        Document("<BuddyList><buddies>dora</buddies><buddies>emil</buddies></BuddyList>")};
    const std::string path = Config().BuddyListFile().ToNative();
    config_test::WriteFile(path, documents[0]);
    BuddyList initial;
    Config().LoadBuddyList(initial);
    ASSERT_EQ(first, initial.buddies);

    std::atomic<bool> done{false};
    std::atomic<int> wrongLists{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            for (int round = 0; round < 200 && !done; ++round) {
                BuddyList list;
                Config().LoadBuddyList(list);
                if (list.buddies != first && list.buddies != second)
                    ++wrongLists;
            }
        });
    }
    // Rewritten in place, as a plain file write does: readers see it empty,
    // cut short or whole.
    for (int round = 0; round < 200; ++round) {
        std::ofstream output(path, std::ios::binary | std::ios::trunc);
        const std::string& document = documents[round % 2];
        output.write(document.data(), static_cast<std::streamsize>(document.size() / 2));
        output.flush();
        output.write(document.data() + document.size() / 2,
                     static_cast<std::streamsize>(document.size() - document.size() / 2));
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(0, wrongLists.load());
}

// The desktop program's own writes: a reader parsing the file beside them
// never finds it missing, empty or torn.
TEST_F(ConfigManagerTest, SavedBuddyListIsNeverSeenHalfWritten)
{
    Initialize();
    BuddyList lists[2];
    lists[0].buddies = {"anna", "bob", "carla"};
    for (int i = 0; i < 40; ++i)
        lists[1].buddies.push_back("buddy" + std::to_string(i));
    Config().SaveBuddyList(lists[0]);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        while (!done) {
            BuddyList read;
            if (BuddyListFile::Load(Config().BuddyListFile(), read) != kXmlFileLoaded ||
                (read.buddies != lists[0].buddies && read.buddies != lists[1].buddies))
                ++failures;
            ++reads;
        }
    });
    for (int round = 0; round < 1000; ++round)
        Config().SaveBuddyList(lists[round % 2]);
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(0, failures.load());
}

} // namespace
