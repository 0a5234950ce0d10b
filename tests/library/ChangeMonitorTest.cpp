/*
 * Tests FileSystemChangeMonitor on real folders under a temporary folder: writes deep in a root, a
 * new subfolder, a deleted root, a root that cannot be watched and a linked folder. The fixture
 * makes two roots, the first with a nested a/b/c path; each test hands roots to ResetDirectories
 * through Watch and then polls GetChangedDirectories. The monitor reports changes by the watched
 * root, not by the folder written to, and answers false while monitoring is unavailable.
 */
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/FileSystemChangeMonitor.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using tpn_test::LogCapture;
using tpn_test::TemporaryFolder;

namespace {

class ChangeMonitorTest : public ::testing::Test {
protected:
    // _folder is declared before the two paths, so it exists when they are built from it.
    ChangeMonitorTest() : _first(_folder.File("first")), _second(_folder.File("second"))
    {
        std::filesystem::create_directories(_first + "/a/b/c");
        std::filesystem::create_directories(_second);
    }

    // The first answer that lists a change, asking for at most 5 s.
    std::vector<std::string> WaitForChanges(bool* available = nullptr)
    {
        std::vector<TpnFilePath> changed;
        // 500 rounds of 10 ms give about 5 s. The loop stops at the first false answer or the
        // first answer with changes; available holds the last answer.
        for (int round = 0; round < 500; ++round) {
            const bool ok = _monitor.GetChangedDirectories(changed);
            if (available)
                *available = ok;
            if (!ok || !changed.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> paths;
        for (const TpnFilePath& path : changed)
            paths.push_back(path.ToNative());
        return paths;
    }

    void Watch(const std::vector<std::string>& roots)
    {
        std::vector<TpnFilePath> paths;
        for (const std::string& root : roots)
            paths.push_back(TpnFilePath::FromNative(root));
        _monitor.ResetDirectories(paths);
    }

    TemporaryFolder _folder;
    std::string _first;
    std::string _second;
    FileSystemChangeMonitor _monitor;
};

TEST_F(ChangeMonitorTest, ManyChangesDeepInARootListItOnce)
{
    Watch({_first, _second});
    std::vector<TpnFilePath> changed;
    // The first read after ResetDirectories succeeds and lists nothing.
    ASSERT_TRUE(_monitor.GetChangedDirectories(changed));
    EXPECT_TRUE(changed.empty());
    {
        // Fifty flushed writes three folders below the first root, expected as a single entry
        // naming that root.
        std::ofstream out(_first + "/a/b/c/song.mp3");
        for (int i = 0; i < 50; ++i)
            out << "data" << std::flush;
    }
    EXPECT_EQ(WaitForChanges(), std::vector<std::string>{_first});
    // The monitor's thread may still be reading the last events of the
    // writes: they name the same root, and then nothing does.
    std::vector<TpnFilePath> late;
    // Ends after ten empty answers in a row, about 100 ms of quiet, or after 500 rounds; any root
    // listed meanwhile must be the first.
    for (int quietRounds = 0, round = 0; quietRounds < 10 && round < 500; ++round) {
        ASSERT_TRUE(_monitor.GetChangedDirectories(late));
        quietRounds = late.empty() ? quietRounds + 1 : 0;
        for (const TpnFilePath& path : late)
            EXPECT_EQ(path.ToNative(), _first);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A later write in the second root then lists that root alone, so the earlier changes are no
    // longer pending.
    std::ofstream(_second + "/x.mp3") << "x";
    EXPECT_EQ(WaitForChanges(), std::vector<std::string>{_second});
}

TEST_F(ChangeMonitorTest, NewSubfolderIsWatchedAsItAppears)
{
    Watch({_first});
    std::filesystem::create_directories(_first + "/new/deeper");
    // Creating new/deeper is reported as a change of the first root.
    EXPECT_EQ(WaitForChanges(), std::vector<std::string>{_first});
    // Let the creation's events pass, then only a change down there is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<TpnFilePath> drained;
    ASSERT_TRUE(_monitor.GetChangedDirectories(drained));
    std::ofstream(_first + "/new/deeper/song.mp3") << "x";
    // A write inside the new folder is still reported, so the folder created after Watch is being
    // watched.
    EXPECT_EQ(WaitForChanges(), std::vector<std::string>{_first});
}

TEST_F(ChangeMonitorTest, DeletedRootMakesMonitoringUnavailable)
{
    Watch({_first, _second});
    ASSERT_TRUE(_monitor.HasMonitoringThread());
    // Removing a watched root makes the next answers false with no paths, ends the thread and
    // keeps GetChangedDirectories false.
    std::filesystem::remove_all(_second);
    bool available = true;
    EXPECT_TRUE(WaitForChanges(&available).empty());
    EXPECT_FALSE(available);
    EXPECT_FALSE(_monitor.HasMonitoringThread());
    std::vector<TpnFilePath> changed;
    EXPECT_FALSE(_monitor.GetChangedDirectories(changed));
}

TEST_F(ChangeMonitorTest, RootThatCannotBeWatchedLeavesMonitoringUnavailable)
{
    LogCapture capture;
    const std::string missing = _folder.File("missing");
    // A root that does not exist makes ResetDirectories log its failure once and leaves monitoring
    // off for all roots, including the valid one.
    Watch({_first, missing});
    EXPECT_EQ(capture.Count("FileSystemChangeMonitor::ResetDirectories(): failed to create monitoring signal with "
                            "error 2 for dir <" +
                            missing + ">."),
              1u);
    std::vector<TpnFilePath> changed;
    EXPECT_FALSE(_monitor.GetChangedDirectories(changed));
    EXPECT_FALSE(_monitor.HasMonitoringThread());

    // An empty list keeps it off; a list of valid roots turns it on again.
    Watch({});
    EXPECT_FALSE(_monitor.GetChangedDirectories(changed));
    // Watching again works, and the destructor stops the thread.
    Watch({_first});
    EXPECT_TRUE(_monitor.GetChangedDirectories(changed));
    EXPECT_TRUE(_monitor.HasMonitoringThread());
}

TEST_F(ChangeMonitorTest, LinkedFolderIsNotWatchedThroughTheLink)
{
    const std::string outside = _folder.File("outside");
    std::filesystem::create_directories(outside);
    // The link points outside the root; a write in the target is not reported within 100 ms.
    std::filesystem::create_directory_symlink(outside, _first + "/link");
    Watch({_first});
    std::ofstream(outside + "/song.mp3") << "x";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<TpnFilePath> changed;
    ASSERT_TRUE(_monitor.GetChangedDirectories(changed));
    EXPECT_TRUE(changed.empty());
}

} // namespace
