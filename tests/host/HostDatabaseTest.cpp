/*
 * Tests HostDatabase on a file in a temporary folder. Rows written through one instance are read
 * back by a second instance opened on the same path. Failing statements, failing queries and a
 * path that cannot be opened give false or -1 plus a log record, and nothing is thrown.
 */
#include "host/HostDatabase.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

namespace {

TEST(HostDatabaseTest, StatementsAndQueriesReachTheFile) {
    tpn_test::TemporaryFolder folder;
    const std::string path = folder.File("library.db");
    {
        HostDatabase database(path.c_str());
        ASSERT_TRUE(database.Execute("CREATE TABLE Songs (Id INTEGER, Title TEXT)"));
        // The doubled quote is SQL escaping; the title read back has one quote and the UTF-8 ë
        // intact.
        ASSERT_TRUE(database.Execute("INSERT INTO Songs VALUES (1, 'Zoë''s song'), (2, 'B')"));
    }
    HostDatabase reopened(path.c_str());
    EXPECT_EQ(2, reopened.QueryInt("SELECT COUNT(*) FROM Songs"));
    std::string title;
    ASSERT_TRUE(reopened.QueryText("SELECT Title FROM Songs WHERE Id = 1", title));
    EXPECT_EQ("Zoë's song", title);
}

TEST(HostDatabaseTest, FailuresAreResultsNotExceptions) {
    tpn_test::TemporaryFolder folder;
    tpn_test::LogCapture log;
    HostDatabase database(folder.File("a.db").c_str());
    EXPECT_FALSE(database.Execute("CREATE TABLE"));
    EXPECT_EQ(-1, database.QueryInt("SELECT Name FROM Missing"));
    std::string text = "kept";
    EXPECT_FALSE(database.QueryText("SELECT Name FROM Missing", text));
    // A failed QueryText leaves its output string as it was.
    EXPECT_EQ("kept", text);
    EXPECT_GE(log.CountContaining("no such table: Missing"), 1u);

    // A statement without rows is no error.
    ASSERT_TRUE(database.Execute("CREATE TABLE T (X TEXT)"));
    // Clearing the log means only records from the next query are counted. A query with no rows
    // returns false yet logs nothing.
    log.Clear();
    EXPECT_FALSE(database.QueryText("SELECT X FROM T", text));
    EXPECT_EQ(0u, log.Records().size());

    // The folders on this path do not exist, so opening fails, and each later call still returns
    // its failure value.
    HostDatabase unreachable(folder.File("missing/folder/b.db").c_str());
    EXPECT_FALSE(unreachable.Execute("CREATE TABLE T (X)"));
    EXPECT_EQ(-1, unreachable.QueryInt("SELECT 1"));
}

}  // namespace
