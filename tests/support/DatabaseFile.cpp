/*
 * Each helper opens its own SQLite connection with a 5 s busy timeout, runs one statement and
 * closes the connection. QueryDatabase and IsNullInDatabase share firstRow, which steps a prepared
 * statement once and passes the step result to a lambda. ExecuteOnDatabase reports its failures
 * through gtest instead.
 */
#include "support/DatabaseFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tpn_test {
namespace {

sqlite3* openWaiting(const std::string& file)
{
    sqlite3* connection = nullptr;
    // sqlite3_open can hand back a handle even when it fails, so the handle is closed before null
    // is returned.
    if (sqlite3_open(file.c_str(), &connection) != SQLITE_OK) {
        sqlite3_close(connection);
        return nullptr;
    }
    sqlite3_busy_timeout(connection, 5000);
    return connection;
}

// Steps sql once and hands the statement's state to read.
template <class Read>
void firstRow(const std::string& file, const std::string& sql, Read read)
{
    sqlite3* connection = openWaiting(file);
    if (!connection)
        return;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
        read(statement, sqlite3_step(statement));
    // Runs whether or not prepare succeeded; finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(connection);
}

} // namespace

int64_t QueryDatabase(const std::string& file, const std::string& sql)
{
    int64_t value = -1;
    firstRow(file, sql, [&](sqlite3_stmt* statement, int step) {
        // A row yields its first column, SQLITE_DONE (no row) yields 0, and any other step result
        // yields -1.
        value = step == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : (step == SQLITE_DONE ? 0 : -1);
    });
    return value;
}

bool IsNullInDatabase(const std::string& file, const std::string& sql)
{
    bool isNull = false;
    firstRow(file, sql, [&](sqlite3_stmt* statement, int step) {
        isNull = step == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_NULL;
    });
    return isNull;
}

void ExecuteOnDatabase(const std::string& file, const std::string& sql)
{
    sqlite3* connection = openWaiting(file);
    ASSERT_NE(connection, nullptr) << file;
    EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection);
    sqlite3_close(connection);
}

} // namespace tpn_test
