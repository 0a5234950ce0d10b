/*
 * Checks when opening a LocalFileDatabase throws its history away and starts anew. Each case
 * removes the database file, opens it once to get a signature and the initial revision, writes
 * made-up REVISIONS rows or changes the sharing settings, then opens it again. A reset shows as a
 * new signature, a current revision of 1 and empty tables, along with a log line naming the
 * reason. Unchanged settings and a history inside the limits keep the signature and the rows.
 * LogCapture collects the log lines that the second open writes.
 */
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

constexpr int64_t kDay = 24 * 3600;

// REVISIONS rows 2, 3, ... with these counts (additions, deletions, item
// additions, item deletions), the first dated firstAge seconds ago.
struct History {
    int rows;
    int additions;
    int deletions;
    int itemAdditions;
    int itemDeletions;
    int64_t firstAge;
};

// Each row carries the fixed counts; only the first row gets the age, and the rest are dated now.
// With rows 2 and firstAge kDay, the rows are revisions 2 and 3, dated a day ago and now. The two
// zero columns are written as zero in every row.
std::string revisionRows(const History& history)
{
    const int64_t now = static_cast<int64_t>(time(nullptr));
    std::string sql;
    for (int i = 0; i < history.rows; ++i) {
        sql += "insert into REVISIONS values (" + std::to_string(i + 2) + ", " + std::to_string(history.additions) +
               ", " + std::to_string(history.deletions) + ", 0, 0, " + std::to_string(history.itemAdditions) + ", " +
               std::to_string(history.itemDeletions) + ", " + std::to_string(i == 0 ? now - history.firstAge : now) +
               ");";
    }
    return sql;
}

class ResetPolicyTest : public LibraryTest {};

TEST_F(ResetPolicyTest, HistoryDecidesWhetherTheLibraryIsBuiltAnew)
{
    // Each case gives a history, whether opening with a limit of 256 should reset, and the log
    // line expected for that reset.
    struct Case {
        const char* name;
        History history;
        bool reset;
        const char* message;
    };
    // The pairs straddle each limit: 2 rows of 128 deletions is 256 in total and resets, while 3
    // of 85 is 255 and does not. Twenty rows of 30 additions resets, and 8 rows of 70 does not.
    // Four rows of 256 item deletions add up to 1024. A first revision dated 400 days ahead is not
    // taken as old.
    const Case cases[] = {
        {"first revision 31 days old", {1, 10, 0, 0, 0, 31 * kDay}, true,
         "LocalFileDatabase: first revision is old: resetting peer-server database"},
        {"first revision 29 days old", {1, 10, 0, 0, 0, 29 * kDay}, false, nullptr},
        {"first revision in the future", {1, 10, 0, 0, 0, -400 * kDay}, false, nullptr},
        {"deletions reach the limit", {2, 10, 128, 0, 0, 0}, true,
         "LocalFileDatabase: too many deletions accumulated: resetting peer-server database"},
        {"deletions below the limit", {3, 10, 85, 0, 0, 0}, false, nullptr},
        {"many small revisions", {20, 30, 0, 0, 0, 0}, true,
         "LocalFileDatabase: average additions per revision too low: resetting peer-server database"},
        {"few small revisions", {8, 70, 0, 0, 0, 0}, false, nullptr},
        {"playlist entry deletions reach the limit", {4, 1, 0, 0, 256, 0}, true,
         "LocalFileDatabase: too many plitem deletions accumulated: resetting peer-server database"},
        {"many small playlist revisions", {20, 32, 0, 110, 0, 0}, true,
         "LocalFileDatabase: average playlist item additions per playlist revision too low: resetting peer-server "
         "database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DatabaseFile());
        // The first open creates the file and revision 1; its signature is the one a reset would
        // replace.
        int signature = 0;
        {
            auto database = Open(256);
            signature = database->GetDatabaseSignature();
        }
        // The rows are written straight into the closed file, so only the next open judges them.
        Execute(revisionRows(c.history));
        LogCapture capture;
        auto database = Open(256);
        EXPECT_EQ(database->GetDatabaseSignature() != signature, c.reset);
        // After a reset REVISIONS is empty; otherwise the inserted rows remain and the current
        // revision is the last of them, rows + 1.
        EXPECT_EQ(Query("select count(*) from REVISIONS"), c.reset ? 0 : c.history.rows);
        EXPECT_EQ(database->GetCurrentRevision(), c.reset ? 1u : static_cast<unsigned int>(c.history.rows + 1));
        if (c.message) {
            EXPECT_TRUE(capture.Has(c.message));
        }
        // At most one reset line is logged, whatever the reason.
        EXPECT_EQ(capture.CountContaining("resetting peer-server database"), c.reset ? 1u : 0u);
    }
}

TEST_F(ResetPolicyTest, StatisticsAreLogged)
{
    { auto database = Open(256); }
    // The totals in the expected lines come from these rows: additions 5 + 4 = 9 and deletions 0 +
    // 2 = 2. Item additions are 3 + 0 = 3, and item deletions are 0 + 1 = 1.
    Execute("insert into REVISIONS values (2, 5, 0, 0, 0, 3, 0, 0);"
            "insert into REVISIONS values (3, 4, 2, 0, 0, 0, 1, 0);");
    LogCapture capture;
    auto database = Open(256);
    EXPECT_TRUE(capture.Has("LocalFileDatabase: 2 revisions - xFile stats: 3 xfile revisions - 2 rev. with additions "
                            "- 1 rev. with deletions - 9 total additions - 2 total deletions"));
    EXPECT_TRUE(capture.Has("LocalFileDatabase: plitem stats: 2 plitem revisions - 1 rev. with additions - 1 rev. "
                            "with deletions - 3 total additions - 1 total deletions"));
}

TEST_F(ResetPolicyTest, ChangedSettingsBuildTheLibraryAnew)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* message;
    };
    // Each change is made after a database has been built with sharing types (0, 1) and both
    // roots; only removing a root has a reason line checked.
    const Case cases[] = {
        {"files from the iTunes library", [this] { SetSharing(1, 1); }, nullptr},
        {"playlists from Winamp", [this] { SetSharing(0, 2); }, nullptr},
        {"a shared folder removed", [this] { SetSharedFolders({"/m/Keep"}); },
         "LocalFileDatabase: some root dirs removed: resetting peer-server database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(DatabaseFile());
        SetSharing(0, 1);
        SetSharedFolders({"/m/Keep", "/m/Gone"});
        int signature = 0;
        {
            auto database = Open(256);
            signature = database->GetDatabaseSignature();
            for (const char* root : {"/m/Keep", "/m/Gone"})
                ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative(root)));
            // Five files are scanned under root 1, so a reset has rows in XFILES and ROOTS to
            // clear.
            ASSERT_TRUE(Scan(*database, 1, manyFiles("a", 5)));
        }
        {
            // Reopening with the same settings must keep the signature, so the reset below comes
            // from the change alone.
            auto unchanged = Open(256);
            EXPECT_EQ(unchanged->GetDatabaseSignature(), signature) << "nothing changed yet";
        }
        c.change();
        LogCapture capture;
        auto database = Open(256);
        EXPECT_NE(database->GetDatabaseSignature(), signature);
        EXPECT_EQ(database->GetCurrentRevision(), 1u);
        EXPECT_EQ(Query("select count(*) from XFILES"), 0);
        EXPECT_EQ(Query("select count(*) from ROOTS"), 0);
        // After the reset, the one CONFIGS row holds the sharing types in force when the database
        // was reopened.
        EXPECT_EQ(Query("select count(*) from CONFIGS"), 1);
        EXPECT_EQ(Query("select FileSharingType from CONFIGS"), database->FileSharingType());
        EXPECT_EQ(Query("select PlaylistSharingType from CONFIGS"), database->PlaylistSharingType());
        if (c.message) {
            EXPECT_TRUE(capture.Has(c.message));
        }
    }
}

} // namespace
} // namespace library_test
