/*
 * Drives scans through LocalFileDatabase::Scan and FileServer the way the running server does,
 * using the ScanTest fixture's folders, tag readers and log capture. Each test calls Scan
 * repeatedly through Eventually until a log line or a row shows the awaited pass. It then checks
 * which roots were scanned, what became or stopped being a row, and how failures are logged. Some
 * tests change the shared folders, break one folder's listing or close a folder's permission bits
 * between scans. PermissionBitsApply lets a test running as root meet a closed folder as any user
 * would.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ScanFixture.h"
#include "library/FileServer.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

// Takes from the calling thread, for a scope, the capabilities by which root
// reads and lists what the permission bits forbid (capabilities belong to
// each thread), so a folder of mode 0 is closed to it as to any user. A
// thread without them (no root) loses nothing.
class PermissionBitsApply {
public:
    // The header asks for version 3, which covers capabilities in two 32-bit words, and pid 0
    // means the calling thread. If capget fails, nothing is changed and the destructor does
    // nothing.
    PermissionBitsApply()
    {
        if (::syscall(SYS_capget, &_header, _saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        // Both capabilities lie in the first word, so only word 0 is masked, and only the
        // effective set is reduced. The permitted set is untouched, which is what allows the
        // destructor to raise them again.
        reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        _changed = ::syscall(SYS_capset, &_header, reduced) == 0;
    }
    ~PermissionBitsApply()
    {
        // The saved set is restored only when capset succeeded; otherwise the thread was never
        // changed.
        if (_changed)
            (void)::syscall(SYS_capset, &_header, _saved);
    }
    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

private:
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2]{};
    bool _changed = false;
};

class ScanDriverTest : public ScanTest {
protected:
    // The same value is passed as both interval arguments, so one number sets how often a test's
    // scans and root checks may run.
    std::unique_ptr<LocalFileDatabase> OpenScanning(unsigned int scanInterval)
    {
        auto database = std::make_unique<LocalFileDatabase>(TpnFilePath::FromNative(_databaseFolder), kServerPeer,
                                                            &_owner, scanInterval, scanInterval, 256);
        database->SetScanServices(_services);
        EXPECT_TRUE(database->Initialize());
        return database;
    }

    // Runs step every 20 ms until done says so, for at most 10 s.
    static bool Eventually(const std::function<bool()>& done, const std::function<void()>& step = [] {})
    {
        // 500 rounds of 20 ms give the 10 s bound. Step runs before each check, so done can see
        // the result of the scan it just triggered.
        for (int round = 0; round < 500; ++round) {
            step();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Builds the line a scan logs for each root, with the two flags written as 0 or 1.
    static std::string ScanningLine(const std::string& root, int newRoot, int changedDir)
    {
        return "**** Scanning root <" + root + "> (newRoot=" + std::to_string(newRoot) +
               " and changedDir=" + std::to_string(changedDir) + ")";
    }
};

TEST_F(ScanDriverTest, PassesAreATwentiethOfTheRescanIntervalApart)
{
    const struct {
        unsigned int rescan;
        int wait;
    } cases[] = {{10, 1}, {100, 5}, {30, 1}, {39, 1}, {40, 2}, {1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(FileServer::PassWaitSeconds(c.rescan), c.wait) << c.rescan;

    LogCapture capture;
    FileServer server(30, kServerPeer, TpnFilePath::FromNative(_databaseFolder), 256);
    EXPECT_EQ(server.Database().ScanInterval(), 30u);
    // For a rescan interval of 30 the root check interval is 5, and for 3 it is 3, as the lines
    // below check.
    EXPECT_EQ(server.Database().RootCheckInterval(), 5u);
    EXPECT_EQ(capture.Count("Local File Database initialized with scanInterval=30 and rootCheckInterval=5 and "
                            "importInterval=30 and maxAdditionsPerDelta=256"),
              1u);
    EXPECT_EQ(FileServer(3, kServerPeer, TpnFilePath::FromNative(_databaseFolder), 256).Database().RootCheckInterval(),
              3u);
}

TEST_F(ScanDriverTest, NewRootIsScannedWholeAndARemovedOneRetired)
{
    const std::string second = _home.File("second");
    MakeFile("a.mp3");
    std::filesystem::create_directories(second + "/b");
    std::ofstream(second + "/b/c.mp3") << "x";
    SetSharedFolders({_music});
    auto database = OpenScanning(1);
    LogCapture capture;
    database->Scan();
    // The first scan sees the only root as new and resets the monitored directories.
    EXPECT_EQ(capture.Count(ScanningLine(_music, 1, 0)), 1u);
    EXPECT_EQ(capture.Count("Scan(): resetting monitored directories"), 1u);
    ASSERT_EQ(LiveRows("FileHandle = 'a.mp3'"), 1);

    SetSharedFolders({_music, second});
    capture.Clear();
    // Adding a root is found by a later scan, which scans the new root whole (newRoot=1) and the
    // old one as unchanged.
    ASSERT_TRUE(Eventually([&] { return capture.Has(ScanningLine(second, 1, 0)); }, [&] { database->Scan(); }));
    EXPECT_EQ(capture.Count(ScanningLine(_music, 0, 0)), 1u);
    EXPECT_EQ(capture.Count("Detected new shared folder configured: <" + second + ">"), 1u);
    // A file under a second root is stored by its path relative to that root, with the root's name
    // before '|' in DisplayPath.
    EXPECT_EQ(LiveRows("FileHandle = 'b/c.mp3' and DisplayPath = 'second|b'"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'a.mp3'"), 1);

    SetSharedFolders({second});
    capture.Clear();
    // Removing a root retires its rows and its ROOTS entry, while the other root's files stay
    // live.
    ASSERT_TRUE(Eventually([&] { return capture.CountContaining("after root deletion") > 0; },
                           [&] { database->Scan(); }));
    EXPECT_EQ(LiveRows("FileHandle = 'a.mp3'"), 0);
    EXPECT_EQ(LiveRows("FileHandle = 'b/c.mp3'"), 1);
    EXPECT_EQ(Query("select count(*) from ROOTS"), 1);
    // The remaining root is still watched.
    capture.Clear();
    std::ofstream(second + "/d.mp3") << "x";
    // A file created under the remaining root is reported by the monitor and scanned as a changed
    // directory.
    ASSERT_TRUE(Eventually([&] { return LiveRows("FileHandle = 'd.mp3'") == 1; }, [&] { database->Scan(); }));
    EXPECT_EQ(capture.Count(ScanningLine(second, 0, 1)), 1u);
}

// After a failed scan the monitor has nothing more to report, yet the
// changes it reported are still unscanned.
TEST_F(ScanDriverTest, FailedScanIsRetriedWithoutAnotherChange)
{
    // MakeFile creates the deep folder along with its four files.
    for (int i = 0; i < 4; ++i)
        MakeFile("deep/" + std::to_string(i) + ".mp3");
    SetSharedFolders({_music});
    auto database = OpenScanning(30);
    database->Scan();
    ASSERT_EQ(LiveRows(), 6);
    const unsigned int revision = database->GetCurrentRevision();

    // From here on the listing of deep fails part way through with EIO, which the log reports as
    // error 5.
    _folders.failingFolder = _music + "/deep";
    _folders.failing = true;
    LogCapture capture;
    // One event only: a file moved in from outside.
    const std::string outside = _home.File("new.mp3");
    std::ofstream(outside) << "x";
    // The rename into the folder is the only change the monitor reports before the failing scans.
    ASSERT_EQ(std::rename(outside.c_str(), (_music + "/deep/new.mp3").c_str()), 0);
    ASSERT_TRUE(Eventually([&] { return capture.CountContaining("Local file scan FAILED") > 0; },
                           [&] { database->Scan(); }));
    EXPECT_EQ(capture.Count("FindNextFile: Unexpected error 5"), 1u);
    // A failed scan leaves the revision and the rows as they were, and retires nothing.
    EXPECT_EQ(database->GetCurrentRevision(), revision);
    EXPECT_EQ(LiveRows(), 6);
    EXPECT_EQ(Query("select count(*) from XFILES where RevisionDeleted is not null"), 0);

    _folders.failing = false;
    capture.Clear();
    // No further event arrives, yet this scan runs and picks up new.mp3, because the failed pass
    // left the change pending.
    database->Scan();
    EXPECT_EQ(capture.CountContaining("Local file scan successful"), 1u);
    EXPECT_EQ(LiveRows("FileHandle = 'deep/new.mp3'"), 1);
    // And then the driver waits for changes again.
    capture.Clear();
    database->Scan();
    // Once the pending change has been scanned, a further call starts no scan.
    EXPECT_EQ(capture.CountContaining("Local file database scan starts"), 0u);
}

TEST_F(ScanDriverTest, MissingAndUnreadableSharedFoldersAreToldInEveryScanAndCounted)
{
    MakeFile("a.mp3");
    const std::string missing = _home.File("gone");
    const std::string closed = _home.File("closed");
    std::filesystem::create_directories(closed);
    std::ofstream(closed + "/b.mp3") << "x";
    // Mode 0 stops listing only while PermissionBitsApply is in force below, since root otherwise
    // overrides the bits.
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    SetSharedFolders({_music, missing, closed});
    auto database = OpenScanning(1);
    {
        const PermissionBitsApply asAnyUser;
        // Both scans must report the missing and the closed folder again, once each, rather than
        // only the first time.
        for (int scan = 0; scan < 2; ++scan) {
            SCOPED_TRACE(scan);
            LogCapture capture;
            ASSERT_TRUE(Eventually([&] { return capture.CountContaining("Local file scan successful") > 0; },
                                   [&] { database->Scan(); }));
            EXPECT_EQ(capture.Count("Shared folder <" + missing + "> does not exist: No such file or directory"), 1u);
            EXPECT_EQ(capture.Count("Shared folder <" + closed + "> cannot be read: Permission denied"), 1u);
            // The count follows the closing line, which keeps its text.
            const std::vector<tpn_test::LogRecord> records = capture.Records();
            const auto closing = std::find_if(records.begin(), records.end(), [](const tpn_test::LogRecord& r) {
                return r.message.find("Scan(): **** Local file scan successful after ") == 0;
            });
            ASSERT_NE(closing, records.end());
            ASSERT_NE(closing + 1, records.end());
            // The unreadable-folder count (here the missing and the closed one, 2) is the line
            // right after the success line, at the same level as the per-folder lines.
            EXPECT_EQ((closing + 1)->message, "Scan(): shared folders that could not be read: 2");
            EXPECT_EQ((closing + 1)->level, 2);
            for (const tpn_test::LogRecord& record : records) {
                if (record.message.find("Shared folder <") == 0) {
                    EXPECT_EQ(record.level, 2) << record.message;
                }
            }
        }
    }
    // The bits are restored only after the scans, and b.mp3 inside the closed folder never became
    // a row.
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    EXPECT_EQ(LiveRows("FileHandle = 'a.mp3'"), 1);
    EXPECT_EQ(LiveRows("FileHandle = 'b.mp3'"), 0);
}

TEST_F(ScanDriverTest, FileServerPicksUpAChangeWithoutWaitingForTheTimer)
{
    MakeFile("a.mp3");
    SetSharedFolders({_music});
    LogCapture capture;
    // Passes 1 s apart; without monitoring a scan would wait 20 s.
    FileServer server(20, kServerPeer, TpnFilePath::FromNative(_databaseFolder), 256);
    server.Database().SetScanServices(_services);
    ASSERT_TRUE(server.Startup());
    EXPECT_TRUE(Eventually([&] { return LiveRows("FileHandle = 'a.mp3'") == 1; }));
    // Once the first scan has ended, only the monitor can bring b.mp3 in time.
    EXPECT_TRUE(Eventually([&] { return capture.CountContaining("Local file scan successful") > 0; }));
    // The file appears after the first scan has ended, so only a monitor event can start a scan
    // for it within the 10 s of Eventually.
    MakeFile("b.mp3");
    EXPECT_TRUE(Eventually([&] { return LiveRows("FileHandle = 'b.mp3'") == 1; }));
    server.Shutdown();
    EXPECT_TRUE(server.WaitForShutdown());
    // The monitor started a scan of its own: the timer's would come after 20 s.
    // (That scan may be the changed directory's, or a whole rescan when the
    // first attempt met a busy database.)
    EXPECT_GE(capture.Count("**** Local file database scan starts"), 2u);
    EXPECT_EQ(capture.Count("FileServer::Process() starts"), 1u);
    EXPECT_EQ(capture.Count("FileServer::Process() returns"), 1u);
}

} // namespace
} // namespace library_test
