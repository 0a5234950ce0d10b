/*
 * Tests SqliteDatabase start-up on a file: creating it with a SCHEMA row, keeping it when the
 * version matches, recreating it when the version differs, the subclass asks for a reset, the file
 * is not ours, or the file is damaged. A file that is busy, locked or unopenable must be kept
 * unchanged. TestStore records which hooks ran. Raw SQLite calls and byte-level page writes
 * prepare and damage files outside the wrapper. Damage found by a statement in use leaves a marker
 * file beside the database, and the next start recreates the file and removes the marker.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "persistence/DatabaseSignature.h"
#include "persistence/SqliteDatabase.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

using tpn_test::LogCapture;
using tpn_test::TemporaryFolder;

namespace {

class TestStore : public SqliteDatabase {
public:
    // Called only when a file is created, so the count tells a new file from a kept one.
    bool InitializeTables(DatabaseHandle& handle) override
    {
        ++tablesCreated;
        return handle.Execute("create table ITEMS ( Id integer primary key, Name text, Data blob )");
    }
    bool MustResetDatabase(DatabaseHandle& handle) override
    {
        // Records whether the hook saw the existing file's single SCHEMA row, i.e. it was asked on
        // an opened file.
        resetAskedOnOpenFile = handle.QueryInt("select count(*) from SCHEMA") == 1;
        return mustReset;
    }

    int tablesCreated = 0;
    bool mustReset = false;
    bool resetAskedOnOpenFile = false;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes, for before/after comparisons.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs statements on a connection of the test's own, outside the wrapper.
void runRaw(const std::string& path, const char* sql)
{
    // sqlite3_open creates the file if it is missing. An ASSERT failure here only returns from
    // this function.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

constexpr std::streamoff kPageSize = 4096;

// Overwrites page `number` (counted from 1) of the file with `bytes`.
void overwritePage(const std::string& file, std::streamoff number, const std::string& bytes)
{
    // in|out opens without truncating, so only the bytes written change; page n starts at
    // (n-1)*4096.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((number - 1) * kPageSize);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::streamoff pageCount(const std::string& file)
{
    // Whole pages only; a partial last page is left out of the count.
    return static_cast<std::streamoff>(std::filesystem::file_size(file)) / kPageSize;
}

} // namespace

class SqliteDatabaseTest : public ::testing::Test {
protected:
    TpnFilePath Path() const { return TpnFilePath::FromNative(File()); }
    std::string File() const { return _folder.File("Library \xC3\xA9.db"); }

    // Initialises a store on the file and adds one ITEMS row when asked.
    int OpenSignature(int version, bool addRow = false)
    {
        // The store is a local, so the file is closed again when this returns.
        TestStore store;
        EXPECT_TRUE(store.InitializeDatabase(Path(), version));
        if (addRow) {
            DatabaseHandle handle(store.GetDatabase());
            EXPECT_TRUE(handle.Execute("insert into ITEMS (Name) values('kept')"));
        }
        return store.GetDatabaseSignature();
    }
    // Fills ITEMS with `rows` rows of 100 characters in one transaction.
    void AddRows(SqliteDatabase& store, int rows)
    {
        DatabaseHandle handle(store.GetDatabase());
        // One transaction, so thousands of rows cost one commit instead of one each.
        ASSERT_TRUE(handle.BeginTransaction());
        ASSERT_TRUE(handle.Query("insert into ITEMS (Name) values(?1)"));
        const std::string name(100, 'n');
        for (int i = 0; i < rows; ++i) {
            ASSERT_TRUE(handle.BindText(1, name.c_str()));
            ASSERT_TRUE(handle.ExecutePrepared());
            ASSERT_TRUE(handle.ResetStatement());
        }
        handle.CloseQuery();
        ASSERT_TRUE(handle.CommitTransaction());
    }
    std::string Marker() const { return Database::DamageMarkerPath(File()); }
    int ItemCount()
    {
        // A plain Database on the file, separate from any store, so the count reflects what is on
        // disk.
        Database database(Path());
        DatabaseHandle handle(&database);
        return handle.QueryInt("select count(*) from ITEMS");
    }

    TemporaryFolder _folder;
};

TEST_F(SqliteDatabaseTest, NewFileGetsSchemaRowTablesAndPageSize)
{
    LogCapture capture;
    TestStore store;
    ASSERT_TRUE(store.InitializeDatabase(Path(), 12));
    EXPECT_TRUE(store.IsInitialized());
    EXPECT_TRUE(store.WasCreated());
    EXPECT_EQ(store.tablesCreated, 1);
    EXPECT_NE(store.GetDatabaseSignature(), 0);
    EXPECT_TRUE(capture.Has("SqliteDatabase <" + File() + "> database initialized with SCHEMA 12"));

    DatabaseHandle handle(store.GetDatabase());
    EXPECT_EQ(handle.QueryInt("select count(*) from SCHEMA"), 1);
    EXPECT_EQ(handle.QueryInt("select SchemaVersion from SCHEMA"), 12);
    EXPECT_EQ(handle.QueryInt("select Signature from SCHEMA"), store.GetDatabaseSignature());
    EXPECT_EQ(handle.QueryInt("PRAGMA page_size"), 4096);
    // 1 is synchronous=NORMAL.
    EXPECT_EQ(handle.QueryInt("PRAGMA synchronous"), 1);

    capture.Clear();
    // A second call on the same store is reported but still succeeds.
    EXPECT_TRUE(store.InitializeDatabase(Path(), 12));
    EXPECT_TRUE(capture.Has("SqliteDatabase: InitializeDatabase() invoked more than once"));
}

TEST_F(SqliteDatabaseTest, SameVersionKeepsFileAndSignatureOtherVersionRecreates)
{
    const int first = OpenSignature(3, true);
    {
        TestStore store;
        ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
        EXPECT_FALSE(store.WasCreated());
        EXPECT_EQ(store.tablesCreated, 0);
        // The reset hook ran on the existing file while its SCHEMA row was still there.
        EXPECT_TRUE(store.resetAskedOnOpenFile);
        EXPECT_EQ(store.GetDatabaseSignature(), first);
    }
    EXPECT_EQ(ItemCount(), 1);

    LogCapture capture;
    TestStore upgraded;
    ASSERT_TRUE(upgraded.InitializeDatabase(Path(), 4));
    EXPECT_TRUE(upgraded.WasCreated());
    EXPECT_NE(upgraded.GetDatabaseSignature(), first);
    // A different version discards the old file: a new signature, and the kept row is gone.
    EXPECT_TRUE(capture.Has("SqliteDatabase:  <" + File() + "> need to be unlinked"));
    EXPECT_EQ(ItemCount(), 0);
}

TEST_F(SqliteDatabaseTest, MustResetDatabaseRecreatesTheFile)
{
    OpenSignature(3, true);
    TestStore store;
    store.mustReset = true;
    // Same version, but the hook's answer alone forces the file to be recreated.
    ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
    EXPECT_TRUE(store.WasCreated());
    EXPECT_EQ(ItemCount(), 0);
}

TEST_F(SqliteDatabaseTest, FilesThatAreNotOursAreRecreated)
{
    struct Case {
        const char* name;
        void (*prepare)(const std::string& file);
    } cases[] = {
        {"empty file", [](const std::string& file) { std::ofstream(file, std::ios::binary); }},
        {"text file", [](const std::string& file) { std::ofstream(file) << std::string(5000, 'x'); }},
        {"other database", [](const std::string& file) { runRaw(file, "create table OTHER (A integer)"); }},
        {"empty SCHEMA", [](const std::string& file) {
             runRaw(file, "create table SCHEMA ( SchemaVersion integer primary key not null, Signature integer )");
         }},
        {"SCHEMA of another layout", [](const std::string& file) {
             runRaw(file, "create table SCHEMA (Version integer); insert into SCHEMA values(3)");
         }},
        {"damaged pages", [](const std::string& file) {
             runRaw(file, "create table SCHEMA ( SchemaVersion integer primary key not null, Signature integer );"
                          "insert into SCHEMA values(3, 5)");
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             // Offset 4096 is page 2.
             out.seekp(4096); // the SCHEMA table's page
             out << std::string(4096, '\xA5');
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(File());
        c.prepare(File());
        TestStore store;
        // Every unusable file is replaced by a new one with the SCHEMA row and tables made exactly
        // once.
        EXPECT_TRUE(store.InitializeDatabase(Path(), 3)) << c.name;
        EXPECT_TRUE(store.WasCreated()) << c.name;
        EXPECT_EQ(store.tablesCreated, 1) << c.name;
        DatabaseHandle handle(store.GetDatabase());
        EXPECT_EQ(handle.QueryInt("select SchemaVersion from SCHEMA"), 3) << c.name;
    }
}

TEST_F(SqliteDatabaseTest, BusyOrLockedDatabaseIsKeptAndInitialisationFails)
{
    struct Case {
        const char* name;
        bool sharedCache; // connections of one process then lock tables, not the file
        const char* hold;
        int code;
    } cases[] = {
        {"busy", false, "BEGIN EXCLUSIVE", SQLITE_BUSY},
        {"locked", true, "BEGIN; update SCHEMA set Signature = Signature", SQLITE_LOCKED_SHAREDCACHE},
    };
    const int signature = OpenSignature(3, true);
    for (const Case& c : cases) {
        // Shared cache is process-wide and applies to connections opened afterwards; it is set
        // before this open and turned off again at the end of each case.
        sqlite3_enable_shared_cache(c.sharedCache);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
        // The busy case holds an exclusive file lock; the locked case holds a table write lock
        // that a shared-cache reader gets as SQLITE_LOCKED_SHAREDCACHE.
        ASSERT_EQ(sqlite3_exec(other, c.hold, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
        const std::string before = readFile(File());
        {
            LogCapture capture;
            TestStore store;
            EXPECT_FALSE(store.InitializeDatabase(Path(), 3)) << c.name;
            EXPECT_FALSE(store.IsInitialized());
            EXPECT_EQ(capture.Count("SqliteDatabase <" + File() + "> INIT FAILURE: cannot read SCHEMA (SQLite error " +
                                    std::to_string(c.code) + ") - file kept"),
                      1u)
                << c.name;
            EXPECT_EQ(capture.CountContaining("need to be unlinked"), 0u);
            EXPECT_EQ(store.tablesCreated, 0);
        }
        // Failing to read SCHEMA must leave the file byte for byte as it was, with no unlink and
        // no damage marker.
        EXPECT_EQ(readFile(File()), before) << c.name;
        EXPECT_FALSE(std::filesystem::exists(Marker())) << c.name;
        ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        sqlite3_enable_shared_cache(0);

        // Once the lock is gone, the next start reads the same file and signature.
        EXPECT_EQ(OpenSignature(3), signature) << c.name << ": the next start finds the file as it was";
        EXPECT_EQ(ItemCount(), 1);
    }
}

TEST_F(SqliteDatabaseTest, UnopenablePathIsKept)
{
    // Opening fails because a directory sits at the path; the directory must survive.
    std::filesystem::create_directory(File()); // a folder where the file should be
    LogCapture capture;
    TestStore store;
    EXPECT_FALSE(store.InitializeDatabase(Path(), 3));
    EXPECT_EQ(capture.CountContaining("INIT FAILURE: cannot read SCHEMA"), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(File()));
}

TEST_F(SqliteDatabaseTest, EmptyPathAndEarlyUseAreReported)
{
    LogCapture capture;
    TestStore store;
    // Before initialisation there is no database; the call reports two assertions and returns
    // null.
    EXPECT_EQ(store.GetDatabase(), nullptr);
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_isInitialized")));
    EXPECT_TRUE(capture.Has(LogCapture::Assertion("_database.get()")));
    // A default-constructed path is empty and is refused.
    EXPECT_FALSE(store.InitializeDatabase(TpnFilePath(), 1));
    EXPECT_TRUE(capture.Has("SqliteDatabase init FAILURE: database file name is empty"));
}

TEST_F(SqliteDatabaseTest, DamageOutsideSchemaIsFoundAtStartAndTheFileRecreated)
{
    struct Case {
        const char* name;
        void (*damage)(const std::string& file);
    } cases[] = {
        {"a page of zeros", [](const std::string& file) {
             // 2000 rows of 100 characters span many pages, so the middle page is inside the data,
             // not the header or SCHEMA page.
             overwritePage(file, pageCount(file) / 2, std::string(kPageSize, '\0'));
         }},
        {"a page of random bytes", [](const std::string& file) {
             std::mt19937 generator(1234);
             std::string bytes(kPageSize, '\0');
             for (char& byte : bytes)
                 byte = static_cast<char>(generator());
             overwritePage(file, pageCount(file) / 2, bytes);
         }},
        {"a truncated last page", [](const std::string& file) {
             // Cuts half a page off the end, leaving a partial last page.
             std::filesystem::resize_file(file, std::filesystem::file_size(file) - kPageSize / 2);
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(File());
        int signature = 0;
        {
            TestStore store;
            ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
            AddRows(store, 2000);
            signature = store.GetDatabaseSignature();
        }
        c.damage(File());
        LogCapture capture;
        TestStore store;
        ASSERT_TRUE(store.InitializeDatabase(Path(), 3)) << c.name;
        EXPECT_TRUE(store.WasCreated()) << c.name;
        EXPECT_NE(store.GetDatabaseSignature(), signature) << c.name;
        // The start-up integrity check finds each kind of damage, logs it once and recreates the
        // file; no marker is left, since the file was replaced at once.
        EXPECT_EQ(capture.CountContaining("SqliteDatabase <" + File() + "> failed its integrity check ("), 1u)
            << c.name;
        EXPECT_TRUE(capture.Has("SqliteDatabase:  <" + File() + "> need to be unlinked")) << c.name;
        EXPECT_EQ(ItemCount(), 0) << c.name;
        EXPECT_FALSE(std::filesystem::exists(Marker())) << c.name;
    }
}

TEST_F(SqliteDatabaseTest, HealthyLargeFilePassesTheCheckAndIsKept)
{
    int signature = 0;
    {
        TestStore store;
        ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
        // 50000 rows make a large file that must pass the start-up check unchanged, with nothing
        // logged.
        AddRows(store, 50000);
        signature = store.GetDatabaseSignature();
    }
    LogCapture capture;
    TestStore store;
    ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
    EXPECT_FALSE(store.WasCreated());
    EXPECT_EQ(store.GetDatabaseSignature(), signature);
    EXPECT_EQ(capture.CountContaining("integrity check"), 0u);
    EXPECT_EQ(ItemCount(), 50000);
}

TEST_F(SqliteDatabaseTest, DamageAStatementFindsIsRecreatedAtTheNextStart)
{
    int signature = 0;
    {
        TestStore store;
        ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
        AddRows(store, 2000);
    }
    {
        TestStore store;
        ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
        signature = store.GetDatabaseSignature();
        // Damaged after the start-up check, before anything read the rows.
        overwritePage(File(), pageCount(File()) / 2, std::string(kPageSize, '\0'));
        LogCapture capture;
        DatabaseHandle handle(store.GetDatabase());
        // The damaged page makes the query fail (SQLITE_CORRUPT, code 11); QueryInt then gives 0,
        // and the file is only marked, not replaced, while in use.
        EXPECT_EQ(handle.QueryInt("select count(*) from ITEMS where Name != ''"), 0);
        EXPECT_EQ(capture.Count("GetNextRow(): database damaged, code 11: <database disk image is malformed>"), 1u);
        EXPECT_EQ(capture.Count("SqliteDatabase <" + File() + "> is damaged: marked to be recreated at the next start"),
                  1u);
        EXPECT_TRUE(std::filesystem::exists(Marker()));
        // A second finding in the same run adds nothing but its own line.
        capture.Clear();
        // The marker already exists, so a second corruption logs the step failure but not a second
        // marking.
        EXPECT_EQ(handle.QueryInt("select count(*) from ITEMS where Name != ''"), 0);
        EXPECT_EQ(capture.CountContaining("marked to be recreated"), 0u);
    }
    LogCapture capture;
    TestStore store;
    ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
    EXPECT_TRUE(store.WasCreated());
    EXPECT_NE(store.GetDatabaseSignature(), signature);
    // The marker, not an integrity check, drives this recreation, and the marker is removed with
    // it.
    EXPECT_TRUE(capture.Has("SqliteDatabase <" + File() + "> was found damaged while in use - recreating"));
    EXPECT_FALSE(std::filesystem::exists(Marker()));

    // The marker went with the file: the start after that keeps it.
    const int recreated = store.GetDatabaseSignature();
    TestStore next;
    ASSERT_TRUE(next.InitializeDatabase(Path(), 3));
    EXPECT_FALSE(next.WasCreated());
    EXPECT_EQ(next.GetDatabaseSignature(), recreated);
}

TEST_F(SqliteDatabaseTest, MarkerBesideAMissingFileIsDropped)
{
    // A marker with no database file beside it is removed when the new file is made, so it cannot
    // force a recreation at the next start.
    std::ofstream(Marker()).put('x');
    TestStore store;
    ASSERT_TRUE(store.InitializeDatabase(Path(), 3));
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    const int signature = store.GetDatabaseSignature();
    TestStore next;
    ASSERT_TRUE(next.InitializeDatabase(Path(), 3));
    EXPECT_FALSE(next.WasCreated());
    EXPECT_EQ(next.GetDatabaseSignature(), signature);
}

TEST(DatabaseSignature, ZeroIsDrawnAgainAndWideGeneratorsCannotOverflow)
{
    static const int zerosFirst[] = {0, 0x10000, 0x4, 0x5};
    static int next = 0;
    next = 0;
    // The expected values fit a signature made from two draws, each cut to its low 15 bits, the
    // first shifted up by 16. Then 0 and 0x10000 both cut to 0, so that pair gives 0 and is drawn
    // again, and 4 and 5 give 4<<16|5 after four draws. Two draws of 0x7fffffff give 0x7fff7fff,
    // which stays positive.
    EXPECT_EQ(NewDatabaseSignature([] { return zerosFirst[next++]; }), 4 << 16 | 5);
    EXPECT_EQ(next, 4);
    EXPECT_EQ(NewDatabaseSignature([] { return 0x7fffffff; }), 0x7fff7fff);
}
