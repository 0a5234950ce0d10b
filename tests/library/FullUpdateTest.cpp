/*
 * Drives FileDatabase full updates, either through the fixture's Scan helper or through
 * BeginFullUpdate, CheckFile, AddOrUpdateFile, EndFullUpdate and AbortFullUpdate directly. It then
 * checks the XFILES, REVISIONS, LISTITEMS and ROOTS tables with SQL on the test's own connection.
 * A full update is expected to open a revision only when something changes and to split additions
 * into revisions of at most the limit passed to Open. Missing rows are retired in the last of
 * those revisions. Root removal, stored against configured roots, and revision numbers across a
 * reopen are covered as well.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "support/LogCapture.h"

using tpn_test::LogCapture;

namespace library_test {
namespace {

class FullUpdateTest : public LibraryTest {
protected:
    // Additions of each REVISIONS row, in order, and their deletions.
    std::vector<int64_t> Column(const std::string& column, int64_t revisions) const
    {
        // Scans write their rows from revision 2 on, because a fresh database is at revision 1.
        // For example, Column("Additions", 3) reads revisions 2, 3 and 4 in that order.
        std::vector<int64_t> values;
        for (int64_t r = 2; r < 2 + revisions; ++r)
            values.push_back(Query("select " + column + " from REVISIONS where Revision = " + std::to_string(r)));
        return values;
    }
};

TEST_F(FullUpdateTest, RescanWithoutChangesMakesNoRevision)
{
    auto database = Open();
    const std::vector<FoundFile> files = manyFiles("a", 20);
    int added = 0;
    ASSERT_TRUE(Scan(*database, 1, files, &added));
    EXPECT_EQ(added, 20);
    ASSERT_EQ(database->GetCurrentRevision(), 2u);
    // Scanning the same list again matches every file to its row, so nothing is added and no
    // revision 3 appears.
    ASSERT_TRUE(Scan(*database, 1, files, &added));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(database->GetCurrentRevision(), 2u);
    // Only one REVISIONS row exists, the one for revision 2; the starting revision 1 has none.
    EXPECT_EQ(Query("select count(*) from REVISIONS"), 1);
    EXPECT_EQ(Query("select count(*) from XFILES where Verified = 1 and RevisionDeleted is null"), 20);
}

TEST_F(FullUpdateTest, ChangedFileIsRetiredAndAddedAgainInOneRevision)
{
    auto database = Open();
    std::vector<FoundFile> files = manyFiles("a", 4);
    ASSERT_TRUE(Scan(*database, 1, files));
    const int64_t oldId = Query("select Id from XFILES where FileHandle = '" + files[2].handle + "'");
    // A change of size alone, or of time alone, is enough to make a file count as changed.
    files[2].size += 1;  // a new size
    files[3].modified += 1; // a new time
    int added = 0;
    ASSERT_TRUE(Scan(*database, 1, files, &added));
    // Both changed files are retired and added again in revision 3, giving 2 additions and 2
    // deletions while the live count stays at 4.
    EXPECT_EQ(added, 2);
    EXPECT_EQ(Query("select RevisionDeleted from XFILES where Id = " + std::to_string(oldId)), 3);
    EXPECT_EQ(Query("select Additions from REVISIONS where Revision = 3"), 2);
    EXPECT_EQ(Query("select Deletions from REVISIONS where Revision = 3"), 2);
    EXPECT_EQ(Query("select count(*) from XFILES where RevisionDeleted is null"), 4);
    // The replacement is a new row with a larger Id, not the old row updated in place.
    EXPECT_GT(Query("select Id from XFILES where RevisionDeleted is null and FileHandle = '" + files[2].handle + "'"),
              oldId);
}

TEST_F(FullUpdateTest, LargeScanIsCutIntoRevisionsOfMaxAdditions)
{
    // The limit of 256 given here is the cap on additions per revision that every expectation
    // below depends on.
    auto database = Open(256);
    ASSERT_TRUE(Scan(*database, 1, manyFiles("old", 10)));
    LogCapture capture;
    // 600 rows (files and folders) arrive and the 10 old ones are gone.
    std::vector<FoundFile> files = manyFiles("a", 300);
    const std::vector<FoundFile> more = manyFiles("b", 300);
    files.insert(files.end(), more.begin(), more.end());
    ASSERT_TRUE(Scan(*database, 1, files));
    // 600 new rows at most 256 per revision: revisions 3 and 4 take 256 each and revision 5 takes
    // the last 88, so the current revision is 5.
    EXPECT_EQ(database->GetCurrentRevision(), 5u);
    EXPECT_EQ(Column("Additions", 4), (std::vector<int64_t>{10, 256, 256, 88}));
    // The 10 old rows are retired only in the last revision, after every new file is in; revision
    // 2 is the first scan's.
    EXPECT_EQ(Column("Deletions", 4), (std::vector<int64_t>{0, 0, 0, 10}));
    // Each closed revision logs its own number.
    for (int r : {3, 4, 5})
        EXPECT_TRUE(capture.Has("Database REVISION updated to " + std::to_string(r)));
}

TEST_F(FullUpdateTest, AbortedScanKeepsOnlyTheClosedRevisions)
{
    auto database = Open(256);
    const std::vector<FoundFile> files = manyFiles("a", 300);
    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    for (const FoundFile& found : files) {
        ASSERT_TRUE(database->CheckFile(1, false, found.handle, found.modified, found.size, found.isFolder));
        ASSERT_TRUE(database->AddOrUpdateFile(xfileFor(found), 1, found.handle));
    }
    // Read on the test's own connection while the update still holds its own.
    EXPECT_EQ(Query("select count(*) from XFILES"), 256);
    EXPECT_EQ(Query("select Additions from REVISIONS where Revision = 2"), 256);
    database->AbortFullUpdate();
    // The abort drops those 44 rows and leaves the current revision at 2.
    EXPECT_EQ(Query("select count(*) from XFILES"), 256) << "the open batch was dropped";
    EXPECT_EQ(database->GetCurrentRevision(), 2u);

    // The next scan finds the other 44 missing and makes them a revision.
    int added = 0;
    ASSERT_TRUE(Scan(*database, 1, files, &added));
    EXPECT_EQ(added, 44);
    EXPECT_EQ(database->GetCurrentRevision(), 3u);
    EXPECT_EQ(Query("select Additions from REVISIONS where Revision = 3"), 44);
    EXPECT_EQ(Query("select count(*) from XFILES where RevisionDeleted is null"), 300);
}

TEST_F(FullUpdateTest, ShutdownDuringTheEndRetiresNothing)
{
    auto database = Open(256);
    std::vector<FoundFile> files = manyFiles("a", 10);
    ASSERT_TRUE(Scan(*database, 1, files));
    // Keeping 5 of the 10 files and adding one means a completed end would retire 5 rows and add
    // 1.
    files.resize(5);
    files.push_back({"new.mp3"});
    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    for (const FoundFile& found : files) {
        // Only files for which CheckFile returns true get a row here.
        if (database->CheckFile(1, false, found.handle, found.modified, found.size, found.isFolder)) {
            ASSERT_TRUE(database->AddOrUpdateFile(xfileFor(found), 1, found.handle));
        }
    }
    // Shutting down the owner before the end makes EndFullUpdate fail.
    _owner.Shutdown();
    EXPECT_FALSE(database->EndFullUpdate());
    EXPECT_EQ(database->GetCurrentRevision(), 2u);
    // No row is retired and the total stays at 10, so the row for new.mp3 was not kept either.
    EXPECT_EQ(Query("select count(*) from XFILES where RevisionDeleted is not null"), 0);
    EXPECT_EQ(Query("select count(*) from XFILES"), 10);
}

TEST_F(FullUpdateTest, SecondBeginWhileOneIsOpenFailsAndReleasesIt)
{
    auto database = Open(256);
    bool wasEmpty = false;
    ASSERT_TRUE(database->BeginFullUpdate(wasEmpty));
    ASSERT_TRUE(database->AddOrUpdateFile(xfileFor({"a.mp3"}), 1, "a.mp3"));
    LogCapture capture;
    // The second Begin logs a failed assertion, returns false and drops the first update's
    // uncommitted row.
    EXPECT_FALSE(database->BeginFullUpdate(wasEmpty));
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("false")));
    EXPECT_EQ(Query("select count(*) from XFILES"), 0);
    EXPECT_TRUE(Scan(*database, 1, {{"a.mp3"}})) << "the next one starts cleanly";
}

TEST_F(FullUpdateTest, FileOfThreeGigabytesAfter2038StaysUnchanged)
{
    const std::string path = _home.File("big.mp3");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 3 << 30 is 3221225472 bytes, more than a signed 32-bit size can hold.
    ASSERT_EQ(::ftruncate(fd, INT64_C(3) << 30), 0) << "sparse: no blocks written";
    ::close(fd);
    // 2147484648 is 1000 seconds past 2^31, a time that no signed 32-bit value holds.
    const timespec times[2] = {{INT64_C(2147484648), 0}, {INT64_C(2147484648), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    ASSERT_EQ(status.st_size, INT64_C(3221225472));
    ASSERT_EQ(status.st_mtime, INT64_C(2147484648));

    auto database = Open();
    const std::vector<FoundFile> files = {{"big.mp3", status.st_mtime, status.st_size, false}};
    ASSERT_TRUE(Scan(*database, 1, files));
    EXPECT_EQ(Query("select Size from XFILES"), INT64_C(3221225472));
    EXPECT_EQ(Query("select DateModified from XFILES"), INT64_C(2147484648));
    // Two rescans with unchanged values. If the stored size or time came back altered, each rescan
    // would count the file as changed and add it again.
    for (int pass = 0; pass < 2; ++pass) {
        int added = -1;
        ASSERT_TRUE(Scan(*database, 1, files, &added));
        EXPECT_EQ(added, 0) << pass;
    }
    EXPECT_EQ(database->GetCurrentRevision(), 2u);
    EXPECT_EQ(Query("select count(*) from XFILES"), 1);
    XFileSetDelta delta;
    // The delta since revision 0 carries the file with its full 64-bit size and time.
    database->ReadDeltaFromDatabase(0, delta);
    ASSERT_NE(delta.addedFiles, nullptr);
    EXPECT_EQ((*delta.addedFiles)[0].size, 3221225472u);
    EXPECT_EQ((*delta.addedFiles)[0].dateModified, 2147484648u);
}

TEST_F(FullUpdateTest, RootRemovalRetiresItsRowsInARevisionOfItsOwn)
{
    auto database = Open();
    // The Scan below gives the files of root ids 1 and 2; removing /m/B retires 4 rows, which
    // shows that /m/B is root 2.
    for (const char* root : {"/m/A", "/m/B", "/m/Empty"})
        ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative(root)));
    ASSERT_TRUE(Scan(*database, {{1, manyFiles("a", 3)}, {2, manyFiles("b", 4)}}));
    // With ids given out in scan order, XFileId 5 is one of /m/B's four rows and XFileId 1 is one
    // of /m/A's. So only list item 1 should be retired.
    Execute("insert into LISTS (Id, Name, RevisionAdded) values (1, 'Mix', 2);"
            "insert into LISTITEMS (Id, ListId, XFileId, RevisionAdded) values (1, 1, 5, 2), (2, 1, 1, 2)");
    LogCapture capture;
    ASSERT_TRUE(database->RootDeletionUpdate(TpnFilePath::FromNative("/m/B")));
    EXPECT_EQ(database->GetCurrentRevision(), 3u);
    EXPECT_TRUE(capture.Has("Database REVISION updated to 3 after root deletion"));
    // Revision 3 counts the 4 file rows and the one list item that pointed into them.
    EXPECT_EQ(Query("select Deletions from REVISIONS where Revision = 3"), 4);
    EXPECT_EQ(Query("select PlaylistItemDeletions from REVISIONS where Revision = 3"), 1);
    EXPECT_EQ(Query("select RevisionDeleted from LISTITEMS where Id = 1"), 3);
    EXPECT_EQ(Query("select count(*) from ROOTS where Directory = '/m/B'"), 0);

    // A root that never held a row: nothing to retire, so no revision.
    capture.Clear();
    ASSERT_TRUE(database->RootDeletionUpdate(TpnFilePath::FromNative("/m/Empty")));
    EXPECT_EQ(database->GetCurrentRevision(), 3u);
    EXPECT_EQ(Query("select max(Revision) from REVISIONS"), 3);
    EXPECT_EQ(Query("select count(*) from ROOTS"), 1);
    EXPECT_EQ(capture.CountContaining("Assertion failure"), 0u);

    // The root is no longer stored, so a second removal fails and is logged.
    EXPECT_FALSE(database->RootDeletionUpdate(TpnFilePath::FromNative("/m/Empty")));
    EXPECT_TRUE(capture.Has("FileDatabase::RootDeletionUpdate(): could not find deleted root </m/Empty>"));
}

TEST_F(FullUpdateTest, RevisionNumberIsNeverReusedAfterARestart)
{
    // These folders are the configuration at the first open; /m/Empty is dropped from it before
    // the reopen.
    SetSharedFolders({"/m/A", "/m/Empty"});
    std::vector<FoundFile> files = manyFiles("a", 3);
    {
        auto database = Open();
        ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/A")));
        ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/Empty")));
        ASSERT_TRUE(Scan(*database, 1, files));
        // Removing a root that holds no rows makes no revision, so the current revision stays at
        // 2.
        ASSERT_TRUE(database->RootDeletionUpdate(TpnFilePath::FromNative("/m/Empty")));
        EXPECT_EQ(database->GetCurrentRevision(), 2u);
        EXPECT_EQ(Query("select max(Revision) from REVISIONS"), 2);
    }
    SetSharedFolders({"/m/A"});
    auto database = Open();
    // Reopening keeps the existing REVISIONS rows and the revision number.
    EXPECT_EQ(Query("select count(*) from REVISIONS"), 1) << "kept, not reset";
    EXPECT_EQ(database->GetCurrentRevision(), 2u);
    // A buddy holds revision 2; the next change must reach it.
    files.push_back({"new.mp3"});
    ASSERT_TRUE(Scan(*database, 1, files));
    EXPECT_EQ(database->GetCurrentRevision(), 3u);
    XFileSetDelta delta;
    // A peer at revision 2 asks for what came after it and gets only new.mp3, in revision 3.
    database->ReadDeltaFromDatabase(2, delta);
    ASSERT_NE(delta.addedFiles, nullptr);
    ASSERT_EQ(delta.addedFiles->size(), 1u);
    EXPECT_EQ((*delta.addedFiles)[0].displayName, "new.mp3");
}

TEST_F(FullUpdateTest, RootChangesCompareStoredAndConfiguredFolders)
{
    SetSharedFolders({"/m/Keep", "/m/New"});
    auto database = Open();
    for (const char* root : {"/m/Keep", "/m/Gone"})
        ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative(root)));
    LogCapture capture;
    std::vector<TpnFilePath> unchanged;
    std::vector<TpnFilePath> added;
    std::vector<TpnFilePath> removed;
    // Stored roots Keep and Gone are compared with configured roots Keep and New, giving one of
    // each kind; each new or removed folder is logged.
    EXPECT_TRUE(database->GetRootChanges(unchanged, added, removed));
    ASSERT_EQ(unchanged.size(), 1u);
    EXPECT_EQ(unchanged[0].ToNative(), "/m/Keep");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].ToNative(), "/m/New");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].ToNative(), "/m/Gone");
    EXPECT_TRUE(capture.Has("Detected new shared folder configured: </m/New>"));
    EXPECT_TRUE(capture.Has("Detected shared folder removed: </m/Gone>"));

    ASSERT_TRUE(database->RootDeletionUpdate(TpnFilePath::FromNative("/m/Gone")));
    ASSERT_TRUE(database->AddRootDirectory(TpnFilePath::FromNative("/m/New")));
    // Once the stored and configured roots agree, GetRootChanges returns false.
    EXPECT_FALSE(database->GetRootChanges(unchanged, added, removed));
    EXPECT_EQ(unchanged.size(), 2u);
}

} // namespace
} // namespace library_test
