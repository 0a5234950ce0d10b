// One connection borrowed from a Database for the length of a scope.
//
// The handle prepares one statement at a time and reads its rows by column
// name; Execute runs a whole statement of its own beside it. A transaction
// begun here belongs to the handle: destroying the handle rolls it back.
// A handle is used by one thread at a time. Every SQLite result other than
// success is turned into false or 0 and logged (GetNextRow) with SQLite's
// own text and the database file, each code at most once a minute per
// database.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <sqlite3.h>

class Database;

class DatabaseHandle {
public:
    explicit DatabaseHandle(Database* database);
    virtual ~DatabaseHandle();
    DatabaseHandle(const DatabaseHandle&) = delete;
    DatabaseHandle& operator=(const DatabaseHandle&) = delete;

    bool IsConnected() const { return _handle != nullptr; }

    // Prepares the UTF-8 statement for FetchRow, the binds and ExecutePrepared.
    bool Query(const char* sql);
    // Steps to the next row; false at the end or on an error.
    bool FetchRow();
    void CloseQuery();

    // Columns of the current row by exact name. The text stays valid until
    // the next step or CloseQuery; "" when there is no such value.
    const char* GetColumnText(const char* name);
    int GetColumnInt(const char* name);
    int64_t GetColumnInt64(const char* name);
    bool IsColumnNull(const char* name);
    // The same by position (getColumnIndex), for readers of many rows that
    // look their columns up once per statement; "" or 0 for -1.
    const char* GetColumnTextAt(int column);
    int GetColumnIntAt(int column);
    int64_t GetColumnInt64At(int column);
    bool IsColumnNullAt(int column);
    // The blob in the column "Data" of the current row.
    bool GetDataBlob(const void** data, int* size);

    // The first column of the statement's first row: -1 when the statement
    // does not prepare, 0 when it yields no row.
    int QueryInt(const char* sql);
    int64_t QueryInt64(const char* sql);
    // Runs one statement on its own; result receives SQLite's code.
    bool Execute(const char* sql, int* result = nullptr);
    // Runs one statement with bytes bound to parameter 1 (not copied).
    bool ExecuteWithBlob(const char* sql, const void* bytes, int size);

    // Binds to the prepared statement; the text is not copied and must
    // outlive the step.
    bool BindInt(int index, int value);
    bool BindInt64(int index, int64_t value);
    bool BindText(int index, const char* text);
    bool BindNull(int index);
    // Steps the bound statement once; true only when it is done. The
    // statement stays prepared for ResetStatement and new binds.
    bool ExecutePrepared();
    bool ResetStatement();

    bool BeginTransaction();
    bool CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return _inTransaction; }

    // Logs a result that is not success: the kind of failure by its primary
    // code, the file and SQLite's text for the code.
    void GetNextRow(int result);

    // Position of a result column of the prepared statement, or -1.
    int getColumnIndex(const char* name);

    // SQLite's code of the last prepare, step or bind: callers that must tell
    // a missing table from a busy file look at it after a failure.
    int LastResult() const { return _lastResult; }

private:
    // Prepares sql into *statement, logging the failure texts of Query.
    bool Prepare(const char* sql, sqlite3_stmt** statement);
    // Steps once; SQLITE_ERROR is replaced by the reset's code, which
    // carries the real reason.
    int Step(sqlite3_stmt* statement);
    // Runs a statement of its own once and finalises it.
    bool ExecuteOnce(const char* sql, const void* blob, int blobSize, int* result);
    bool ReportBind(int result);
    // Logs SQLite's text for a damaged file and marks the file for recreation.
    void ReportDamage(int result);
    // SQLite's text for a result: the connection's own message when the
    // connection produced it, which may name more (the table, the column),
    // else SQLite's general text for the code.
    const char* SqliteText(int result) const;
    // The current row's value index for name, or -1 (with its assertions).
    int RowColumn(const char* name);
    // Whether the current row has a value at column.
    bool hasValue(int column) const;

    Database* _database;
    sqlite3* _handle = nullptr;
    bool _inTransaction = false;
    sqlite3_stmt* _stmt = nullptr;
    bool _hasRow = false;
    // Found by the caller's name without copying it: listings read every
    // column of every row by name.
    std::map<std::string, int, std::less<>> _columnIndex;
    int _lastResult = SQLITE_OK;
};
