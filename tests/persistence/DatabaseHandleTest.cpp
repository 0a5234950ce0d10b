/*
 * Tests the connection pool of Database and the DatabaseHandle that borrows one connection from it
 * for as long as the handle lives. Each fixture test gets a fresh database file in a temporary
 * folder with an ITEMS table already made. The tests check both results and the exact lines
 * LogCapture records, covering pool order and limits, transactions, column lookup by name,
 * prepared statements, blobs, 64-bit values, and the wording and rate limit of failure reports. A
 * handle runs one statement at a time: Query prepares it, FetchRow or ExecutePrepared steps it,
 * and CloseQuery must end it before the next Query.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "persistence/Database.h"
#include "persistence/DatabaseHandle.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using tpn_test::LogCapture;
using tpn_test::TemporaryFolder;

class DatabaseHandleTest : public ::testing::Test {
protected:
    // _folder is declared before _database, so it is built first and File() is usable here; it is
    // also destroyed after the database has let go of the file.
    DatabaseHandleTest() : _database(TpnFilePath::FromNative(_folder.File("test.db")))
    {
        // The handle dies at the end of the constructor, so the table exists and the connection is
        // back in the pool before the test body runs.
        DatabaseHandle handle(&_database);
        EXPECT_TRUE(handle.Execute("create table ITEMS ( Id integer primary key, Name text, Data blob )"));
    }
    int Count()
    {
        // Borrows a connection of its own, so it can be called while a test still holds another
        // handle.
        DatabaseHandle handle(&_database);
        return handle.QueryInt("select count(*) from ITEMS");
    }

    TemporaryFolder _folder;
    Database _database;
};

TEST_F(DatabaseHandleTest, PoolReusesConnectionsInTheOrderTheyCameBack)
{
    // Two borrows at once must be two distinct connections.
    sqlite3* first = _database.GetHandle();
    sqlite3* second = _database.GetHandle();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // ReleaseHandle takes the pointer by reference and nulls it (checked below), so copies are
    // kept to compare against later borrows.
    sqlite3* firstCopy = first;
    sqlite3* secondCopy = second;
    EXPECT_TRUE(_database.ReleaseHandle(first));
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(_database.ReleaseHandle(second));
    // The pool hands connections out first-in first-out: first went back before second, so first
    // comes out again first.
    sqlite3* third = _database.GetHandle();
    EXPECT_EQ(third, firstCopy);
    sqlite3* fourth = _database.GetHandle();
    EXPECT_EQ(fourth, secondCopy);
    EXPECT_TRUE(_database.ReleaseHandle(third));
    EXPECT_TRUE(_database.ReleaseHandle(fourth));

    LogCapture capture;
    sqlite3* notLent = secondCopy;
    // A connection that is already in the pool is refused, and the caller's pointer is left
    // unchanged.
    EXPECT_FALSE(_database.ReleaseHandle(notLent)) << "already back in the pool";
    EXPECT_EQ(notLent, secondCopy);
    sqlite3* none = nullptr;
    // Releasing null is refused and reported as an assertion, not a crash.
    EXPECT_FALSE(_database.ReleaseHandle(none));
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("adoptedHandleIfNoError != NULL")));
}

TEST_F(DatabaseHandleTest, PoolReportsTheThirtyThirdConnection)
{
    LogCapture capture;
    std::vector<sqlite3*> handles;
    // The first 32 borrows pass quietly; only the 33rd trips the size assertion. So the limit is a
    // report, not a refusal, and the extra connection is still lent.
    for (int i = 0; i < 33; ++i)
        handles.push_back(_database.GetHandle());
    EXPECT_NE(handles.back(), nullptr) << "still handed out";
    EXPECT_EQ(capture.Count(LogCapture::Assertion("_usedHandles.size() <= _maxHandles")), 1u);
    // The reference lets ReleaseHandle null each entry as it goes back.
    for (sqlite3*& handle : handles)
        EXPECT_TRUE(_database.ReleaseHandle(handle));
}

TEST_F(DatabaseHandleTest, UnreachableFileFailsEveryCall)
{
    LogCapture capture;
    // The folder path does not exist, so opening the file fails.
    Database missing(TpnFilePath::FromNative(_folder.File("no/such/folder/x.db")));
    EXPECT_FALSE(missing.CanConnect());
    EXPECT_TRUE(capture.Has("SqliteDatabase: GetHandle() failed to connect - unable to open database file"));
    EXPECT_TRUE(capture.Has("SqliteDatabase: <PRAGMA synchronous=1(NORMAL)> failed. Error: 14"));
    // A handle on a database that could not connect has no connection; every call fails and
    // reports the "_handle" assertion instead of touching SQLite.
    DatabaseHandle handle(&missing);
    EXPECT_FALSE(handle.Query("select 1"));
    EXPECT_FALSE(handle.Execute("select 1"));
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_handle")));
}

TEST_F(DatabaseHandleTest, TransactionsCommitRollBackAndRefuseNesting)
{
    LogCapture capture;
    {
        DatabaseHandle handle(&_database);
        ASSERT_TRUE(handle.BeginTransaction());
        // A second Begin on the same handle is refused and logged, and the outer transaction stays
        // open.
        EXPECT_FALSE(handle.BeginTransaction());
        EXPECT_EQ(capture.Count("BeginTransaction(): nested transaction error"), 1u);
        EXPECT_TRUE(handle.Execute("insert into ITEMS (Name) values('a')"));
        EXPECT_TRUE(handle.CommitTransaction());
        // Once committed, the transaction is closed, so both Commit and Rollback are now out of
        // context and only log.
        EXPECT_FALSE(handle.CommitTransaction());
        EXPECT_TRUE(capture.Has("CommitTransaction(): out of context"));
        handle.RollbackTransaction();
        EXPECT_TRUE(capture.Has("RollbackTransaction(): out of context"));

        ASSERT_TRUE(handle.BeginTransaction());
        EXPECT_TRUE(handle.Execute("insert into ITEMS (Name) values('b')"));
        handle.RollbackTransaction();
        // Rollback closes the transaction just as Commit does, so a new one can begin.
        EXPECT_TRUE(handle.BeginTransaction()) << "a rolled back transaction is closed";
        EXPECT_TRUE(handle.Execute("insert into ITEMS (Name) values('c')"));
        // Abandoned: the destructor rolls it back.
    }
    // Only 'a' was committed: 'b' was rolled back and 'c' was undone when the handle died.
    EXPECT_EQ(Count(), 1);
    DatabaseHandle reused(&_database);
    // The abandoned transaction did not leak into the pooled connection; a new Begin on it
    // succeeds.
    EXPECT_TRUE(reused.BeginTransaction()) << "the pooled connection holds no open transaction";
    EXPECT_TRUE(reused.CommitTransaction());
}

TEST_F(DatabaseHandleTest, QueriesReadColumnsByName)
{
    DatabaseHandle handle(&_database);
    ASSERT_TRUE(handle.Execute("insert into ITEMS (Id, Name) values(7, 'seven')"));
    ASSERT_TRUE(handle.Execute("insert into ITEMS (Id, Name) values(8, NULL)"));
    EXPECT_EQ(handle.QueryInt("select count(*) from ITEMS"), 2);
    // No row comes back, and QueryInt then yields 0, which looks the same as a real zero.
    EXPECT_EQ(handle.QueryInt("select Id from ITEMS where Id > 100"), 0);

    ASSERT_TRUE(handle.Query("select Id, Name from ITEMS order by Id"));
    ASSERT_TRUE(handle.FetchRow());
    EXPECT_EQ(handle.GetColumnInt("Id"), 7);
    EXPECT_STREQ(handle.GetColumnText("Name"), "seven");
    EXPECT_FALSE(handle.IsColumnNull("Name"));
    ASSERT_TRUE(handle.FetchRow());
    // A NULL text column reads as an empty string; IsColumnNull is the only way to tell it from
    // ''.
    EXPECT_STREQ(handle.GetColumnText("Name"), "");
    EXPECT_TRUE(handle.IsColumnNull("Name"));

    LogCapture capture;
    // Lookup is case-sensitive. Each failed lookup logs once per call: "name" once here, "Nope"
    // twice (GetColumnInt and IsColumnNull).
    EXPECT_STREQ(handle.GetColumnText("name"), "") << "names are matched exactly";
    EXPECT_EQ(handle.GetColumnInt("Nope"), 0);
    // An unknown column counts as NULL.
    EXPECT_TRUE(handle.IsColumnNull("Nope"));
    EXPECT_EQ(capture.Count("getColumnIndex(): unknown column <name>"), 1u);
    EXPECT_EQ(capture.Count("getColumnIndex(): unknown column <Nope>"), 2u);
    // The select from 129 is still open, so a new Query is refused with the "!_stmt" assertion.
    EXPECT_FALSE(handle.Query("select 1")) << "one statement at a time";
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("!_stmt")));
    // Two rows were read, so the third fetch ends the result; reading a column after that gives ""
    // and the "_hasRow" assertion.
    EXPECT_FALSE(handle.FetchRow());
    EXPECT_STREQ(handle.GetColumnText("Id"), "") << "no row any more";
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_hasRow")));
    handle.CloseQuery();

    capture.Clear();
    // A prepare failure makes QueryInt return -1, which tells it apart from the 0 of an empty
    // result.
    EXPECT_EQ(handle.QueryInt("select * from NOWHERE"), -1);
    EXPECT_TRUE(capture.Has("SqliteDatabase: Query(): prepare query <select * from NOWHERE> failed"));
    // Whitespace-only SQL prepares to no statement and is treated as a failure.
    EXPECT_FALSE(handle.Query("  "));
    EXPECT_TRUE(capture.Has("SqliteDatabase: Query(): prepare query <  > failed or is empty"));
    // After the failed Query no statement exists, so FetchRow reports the "_stmt" assertion.
    EXPECT_FALSE(handle.FetchRow());
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_stmt")));
}

TEST_F(DatabaseHandleTest, PreparedStatementsBindAndRunAgain)
{
    DatabaseHandle handle(&_database);
    // Query only prepares here; the insert runs through ExecutePrepared once per bound row.
    ASSERT_TRUE(handle.Query("insert into ITEMS (Id, Name) values(?, ?)"));
    const char* names[] = {"one", "two", nullptr};
    for (int i = 0; i < 3; ++i) {
        // Bind indexes count from 1, matching SQLite's parameter numbering.
        EXPECT_TRUE(handle.BindInt(1, i + 1));
        EXPECT_TRUE(names[i] ? handle.BindText(2, names[i]) : handle.BindNull(2));
        EXPECT_TRUE(handle.ExecutePrepared());
        // The reset is needed before the next bind and step; bindings themselves are kept.
        EXPECT_TRUE(handle.ResetStatement());
    }
    LogCapture capture;
    // The insert has two parameters, so index 5 gives SQLITE_RANGE (25), which is reported through
    // GetNextRow with the file name.
    EXPECT_FALSE(handle.BindInt(5, 0));
    EXPECT_TRUE(capture.Has("GetNextRow(): failure in <" + _database.FileName() +
                            ">: column index out of range (code 25)"));
    // Id 1 is already taken, and parameter 2 still holds the NULL from the last loop pass, so the
    // step hits the primary key.
    EXPECT_TRUE(handle.BindInt(1, 1));
    EXPECT_FALSE(handle.ExecutePrepared()) << "duplicate key";
    // LastResult keeps the extended code, not just SQLITE_CONSTRAINT.
    EXPECT_EQ(handle.LastResult(), SQLITE_CONSTRAINT_PRIMARYKEY);
    handle.CloseQuery();
    // With the statement closed there is nothing to reset, and that counts as success.
    EXPECT_TRUE(handle.ResetStatement()) << "nothing to reset";
    // Only the third loop row was bound with NULL; the failed insert added nothing.
    EXPECT_EQ(handle.QueryInt("select count(*) from ITEMS where Name is null"), 1);

    int result = 0;
    // The optional out-parameter receives the step's result code, even on failure.
    EXPECT_FALSE(handle.Execute("insert into ITEMS (Id) values(1)", &result));
    EXPECT_EQ(result, SQLITE_CONSTRAINT_PRIMARYKEY);
    // A step that yields a row counts as success for Execute, and the code is SQLITE_ROW rather
    // than SQLITE_DONE.
    EXPECT_TRUE(handle.Execute("select 1", &result));
    EXPECT_EQ(result, SQLITE_ROW);
}

TEST_F(DatabaseHandleTest, BlobsGoInAndComeBackFromTheDataColumn)
{
    DatabaseHandle handle(&_database);
    // The zero bytes inside and at the end mean the data must be compared by length with memcmp,
    // never as a C string.
    const unsigned char bytes[] = {0, 1, 2, 0xff, 0};
    ASSERT_TRUE(handle.ExecuteWithBlob("insert into ITEMS (Id, Data) values(1, ?)", bytes, sizeof bytes));
    // A null pointer with size 0 stores an empty blob, not NULL, as checked below.
    ASSERT_TRUE(handle.ExecuteWithBlob("insert into ITEMS (Id, Data) values(2, ?)", nullptr, 0));
    ASSERT_TRUE(handle.Query("select Data from ITEMS order by Id"));
    ASSERT_TRUE(handle.FetchRow());
    const void* data = nullptr;
    int size = -1;
    // GetDataBlob reads the column named Data of the current row, as the log at the end of the
    // test shows.
    ASSERT_TRUE(handle.GetDataBlob(&data, &size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(data, bytes, sizeof bytes), 0);
    ASSERT_TRUE(handle.FetchRow());
    EXPECT_FALSE(handle.IsColumnNull("Data")) << "an empty blob is not NULL";
    handle.CloseQuery();

    ASSERT_TRUE(handle.Query("select Id from ITEMS"));
    ASSERT_TRUE(handle.FetchRow());
    LogCapture capture;
    // On failure both outputs are cleared, to null and 0, rather than being left as they were.
    EXPECT_FALSE(handle.GetDataBlob(&data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(capture.Has("getColumnIndex(): unknown column <Data>"));
    handle.CloseQuery();
}

TEST_F(DatabaseHandleTest, FailuresAreLoggedWithTheFileAndSqlitesText)
{
    const std::string file = _database.FileName();
    struct Case {
        int code;
        std::string text;
    } cases[] = {
        {SQLITE_BUSY, "GetNextRow(): database busy in <" + file + ">: database is locked (code 5)"},
        {SQLITE_IOERR, "GetNextRow(): disk I/O error occurred in <" + file + ">: disk I/O error (code 10)"},
        {SQLITE_IOERR_READ, "GetNextRow(): disk I/O error occurred in <" + file + ">: disk I/O error (code 266)"},
        {SQLITE_MISUSE, "GetNextRow(): database misuse in <" + file + ">: bad parameter or other API misuse (code 21)"},
        {SQLITE_FULL, "GetNextRow(): failure in <" + file + ">: database or disk is full (code 13)"},
        {SQLITE_BUSY_SNAPSHOT, "GetNextRow(): database busy in <" + file + ">: database is locked (code 517)"},
    };
    DatabaseHandle handle(&_database);
    for (const Case& c : cases) {
        // A new capture per case means each code must produce exactly one record; these codes are
        // distinct causes, so the once-a-minute limit does not hide any of them.
        LogCapture capture;
        handle.GetNextRow(c.code);
        ASSERT_EQ(capture.Records().size(), 1u) << c.code;
        EXPECT_EQ(capture.Records()[0].message, c.text);
        // Every failure line is logged at level 3.
        EXPECT_EQ(capture.Records()[0].level, 3);
    }
    LogCapture capture;
    // Success and normal step ends are never logged.
    for (int quiet : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE})
        handle.GetNextRow(quiet);
    EXPECT_TRUE(capture.Records().empty());

    EXPECT_FALSE(handle.Execute("insert into NOWHERE values(1)"));
    EXPECT_FALSE(handle.Execute("insert into ITEMS (Id) values('x', 'y')"));
    // Prepare errors (an unknown table, a wrong value count) go through the prepare-failure path,
    // not GetNextRow.
    EXPECT_EQ(capture.CountContaining("GetNextRow(): sql error"), 0u) << "prepare failures are logged as such";
    ASSERT_TRUE(handle.Execute("create table T ( A integer check (A > 0) )"));
    // The step fails with SQLITE_CONSTRAINT_CHECK (275), and the line uses the connection's own
    // message rather than the generic text for the code.
    EXPECT_FALSE(handle.Execute("insert into T values(-1)"));
    // The connection's own text names the constraint.
    EXPECT_EQ(capture.Count("GetNextRow(): failure in <" + file + ">: CHECK constraint failed: A > 0 (code 275)"), 1u);
    EXPECT_EQ(capture.CountContaining("unknown return code"), 0u);
}

TEST_F(DatabaseHandleTest, EachCauseIsLoggedOnceAMinutePerDatabase)
{
    Database other(TpnFilePath::FromNative(_folder.File("other.db")));
    DatabaseHandle handle(&_database);
    DatabaseHandle otherHandle(&other);
    LogCapture capture;
    // Three rounds of the same two causes on one database, plus one cause on another database.
    // Each (database, code) pair reports only its first occurrence inside the minute, so 3 lines
    // remain of the 9 calls.
    for (int round = 0; round < 3; ++round) {
        handle.GetNextRow(SQLITE_FULL);
        handle.GetNextRow(SQLITE_BUSY);
        otherHandle.GetNextRow(SQLITE_FULL);
    }
    EXPECT_EQ(capture.CountContaining("<" + _database.FileName() + ">: database or disk is full"), 1u);
    EXPECT_EQ(capture.CountContaining("<" + _database.FileName() + ">: database is locked"), 1u);
    EXPECT_EQ(capture.CountContaining("<" + other.FileName() + ">: database or disk is full"), 1u);
    EXPECT_EQ(capture.Records().size(), 3u);
}

TEST_F(DatabaseHandleTest, SixtyFourBitValuesRoundTripWhole)
{
    // Sizes and times past 2^31 (files of 2 to 4 GiB, dates after 2038)
    // must come back exactly, not wrapped to 32 bits.
    const int64_t values[] = {INT64_C(3221225472), INT64_C(2147484648), INT64_C(-5000000000)};
    DatabaseHandle handle(&_database);
    ASSERT_TRUE(handle.Query("insert into ITEMS (Id, Name) values(?, 'big')"));
    for (int64_t value : values) {
        // BindInt64 keeps all 64 bits; the Name column is fixed in the SQL, so only Id is bound.
        EXPECT_TRUE(handle.BindInt64(1, value));
        EXPECT_TRUE(handle.ExecutePrepared());
        EXPECT_TRUE(handle.ResetStatement());
    }
    handle.CloseQuery();
    EXPECT_EQ(handle.QueryInt64("select max(Id) from ITEMS"), values[0]);
    // The filter matches no row, so QueryInt64 gives 0, just as QueryInt does.
    EXPECT_EQ(handle.QueryInt64("select Id from ITEMS where Id > 10000000000"), 0) << "no row";
    ASSERT_TRUE(handle.Query("select Id from ITEMS order by Id desc"));
    for (int64_t value : {values[0], values[1], values[2]}) {
        ASSERT_TRUE(handle.FetchRow());
        EXPECT_EQ(handle.GetColumnInt64("Id"), value);
    }
    handle.CloseQuery();
    // Keeps the prepare-failure line of the next call in a capture; QueryInt64 returns -1 on that
    // failure, as QueryInt does.
    LogCapture capture;
    EXPECT_EQ(handle.QueryInt64("select * from NOWHERE"), -1);
}

// A database on a file system that fills up: a small tmpfs mounted in a
// mount namespace of one thread's own, so nothing outside that thread sees
// it and it goes when the thread ends.
TEST(DatabaseOnAFullDisk, FailuresNameTheFileAndSqlitesTextOnce)
{
    // Mounting needs root, so the test is skipped, not failed, without it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    TemporaryFolder folder;
    const std::string mountPoint = folder.File("small");
    std::filesystem::create_directory(mountPoint);
    const std::string file = mountPoint + "/full.db";
    LogCapture capture;
    std::string unavailable;
    int failures = 0;
    int lastResult = SQLITE_OK;
    // unshare affects only the calling thread, so the mount work runs on a thread of its own that
    // is joined before any checks.
    std::thread([&] {
        // A new mount namespace, with "/" made recursively private so the tmpfs mount does not
        // spread back to the parent namespace, then a 256 KiB tmpfs over the mount point. Any
        // failing step skips the test with errno's text.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tpn-small", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
            unavailable = std::string("no private mount: ") + std::strerror(errno);
            return;
        }
        // Database and handle live inside the thread so the file is closed while the mount still
        // exists.
        Database database(TpnFilePath::FromNative(file));
        DatabaseHandle handle(&database);
        if (!handle.Execute("create table T ( Data blob )"))
            return;
        const std::vector<unsigned char> block(16384, 0x5a);
        // 256 KiB fill up within 16 blocks; a few more show each failure.
        for (int i = 0; i < 24; ++i) {
            // Once the file system is full, each further insert fails; failures and the last
            // result code are counted for checks after the join.
            if (!handle.ExecuteWithBlob("insert into T values(?)", block.data(), static_cast<int>(block.size()))) {
                ++failures;
                lastResult = handle.LastResult();
            }
        }
    }).join();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    // Of 24 blocks of 16 KiB, at least 2 must have failed, and the disk-full line must appear only
    // once however many failed.
    EXPECT_GE(failures, 2);
    EXPECT_EQ(lastResult, SQLITE_FULL);
    EXPECT_EQ(capture.Count("GetNextRow(): failure in <" + file + ">: database or disk is full (code 13)"), 1u);
    EXPECT_EQ(capture.CountContaining("unknown return code"), 0u);
}
