/*
 * Keeps one persistence-layer Database behind a private struct, so the header names no SQLite or
 * library type. Execute and QueryInt borrow a connection through a DatabaseHandle for the length
 * of the call. QueryText takes a raw connection from the Database, prepares and steps one
 * statement itself, and hands the connection back before it returns.
 */
#include "host/HostDatabase.h"

#include <sqlite3.h>

#include "foundation/TpnFilePath.h"
#include "foundation/TpnLog.h"
#include "persistence/Database.h"
#include "persistence/DatabaseHandle.h"

struct HostDatabase::Pool {
    explicit Pool(const char* utf8Path) : database(TpnFilePath::FromNative(utf8Path)) {}
    Database database;
};

HostDatabase::HostDatabase(const char* utf8Path) : _pool(std::make_unique<Pool>(utf8Path)) {}

HostDatabase::~HostDatabase() = default;

bool HostDatabase::Execute(const char* sql) {
    // The handle lives only for this call; a connection that cannot be made reads as a failed
    // statement.
    DatabaseHandle handle(&_pool->database);
    return handle.IsConnected() && handle.Execute(sql);
}

int32_t HostDatabase::QueryInt(const char* sql) {
    DatabaseHandle handle(&_pool->database);
    // Without a connection the answer is -1, the same as a failed statement.
    return handle.IsConnected() ? handle.QueryInt(sql) : -1;
}

bool HostDatabase::QueryText(const char* sql, std::string& text) {
    sqlite3* connection = _pool->database.GetHandle();
    if (!connection)
        return false;
    sqlite3_stmt* statement = nullptr;
    // A length of -1 reads sql up to its terminating null; only the first statement in it is
    // prepared.
    int result = sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    // SQLITE_DONE, a statement with no row, returns false without logging; any other code but a
    // row is logged.
    const bool found = result == SQLITE_ROW;
    if (found) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // A NULL column still counts as found and gives empty text.
        text = value ? value : "";
    } else if (result != SQLITE_DONE) {
        TPN_LOG(TPN_ERROR, "QueryText(<%s>) failed: %s", sql, sqlite3_errmsg(connection));
    }
    // Finalizing and releasing run on every path once a connection was obtained; finalizing a
    // statement that failed to prepare (null) does nothing in SQLite.
    sqlite3_finalize(statement);
    _pool->database.ReleaseHandle(connection);
    return found;
}
