/*
 * Wraps one pooled connection with one prepared statement (_stmt), a lazily built map from column
 * names to positions, and a transaction flag. Query prepares, FetchRow steps, the getters read the
 * current row, and CloseQuery finalizes. Execute and ExecuteWithBlob prepare, step and finalize a
 * statement of their own, leaving _stmt alone. Every prepare, step and bind result lands in
 * _lastResult and is passed to GetNextRow. That logs failures through the pool's limiter, and on a
 * damaged file it logs and has the pool mark the file.
 */
#include "persistence/DatabaseHandle.h"

#include "foundation/TpnLog.h"
#include "persistence/Database.h"

namespace {

// Turns a null pointer into "" for prepares, logs and lookups, so none of them is handed a null.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// Results that say the file itself is damaged, as opposed to busy or locked.
bool isDamage(int result)
{
    // Extended codes carry the primary code in their low byte, so both damage codes are matched
    // whatever detail SQLite adds.
    return (result & 0xff) == SQLITE_CORRUPT || (result & 0xff) == SQLITE_NOTADB;
}

} // namespace

// The connection is borrowed in the initializer list; when the pool cannot open one, _handle stays
// null and IsConnected reports false.
DatabaseHandle::DatabaseHandle(Database* database) : _database(database), _handle(database->GetHandle())
{
    // Every borrower runs with the same durability: synced at checkpoints,
    // not at every commit.
    sqlite3_stmt* pragma = nullptr;
    // Without a connection nothing is prepared; the CANTOPEN code only routes this into the error
    // log.
    int result = _handle ? sqlite3_prepare_v2(_handle, "PRAGMA synchronous=1", -1, &pragma, nullptr) : SQLITE_CANTOPEN;
    if (result != SQLITE_OK) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase: <PRAGMA synchronous=1(NORMAL)> failed. Error: %d", result);
        sqlite3_finalize(pragma);
        return;
    }
    while (sqlite3_step(pragma) == SQLITE_ROW) {
    }
    sqlite3_finalize(pragma);
}

DatabaseHandle::~DatabaseHandle()
{
    // The statement is finalized before any rollback, and the connection goes back to the pool
    // only after both. The next borrower thus gets neither an open statement nor a transaction.
    if (_stmt)
        sqlite3_finalize(_stmt);
    _stmt = nullptr;
    if (_inTransaction)
        RollbackTransaction();
    if (_handle) {
        bool released = _database->ReleaseHandle(_handle);
        TPN_ASSERT(released);
    }
}

bool DatabaseHandle::Prepare(const char* sql, sqlite3_stmt** statement)
{
    *statement = nullptr;
    // A null sql is prepared as "", which yields no statement and is caught below.
    _lastResult = sqlite3_prepare_v2(_handle, orEmpty(sql), -1, statement, nullptr);
    if (_lastResult != SQLITE_OK) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase: Query(): prepare query <%s> failed", orEmpty(sql));
        if (isDamage(_lastResult))
            ReportDamage(_lastResult);
        // Finalizing whatever prepare may have left keeps a failed prepare from leaking a
        // statement.
        sqlite3_finalize(*statement);
        *statement = nullptr;
        return false;
    }
    // Empty or comment-only SQL prepares with SQLITE_OK but no statement, so _lastResult stays
    // SQLITE_OK even though this fails.
    if (*statement == nullptr) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase: Query(): prepare query <%s> failed or is empty", orEmpty(sql));
        return false;
    }
    return true;
}

int DatabaseHandle::Step(sqlite3_stmt* statement)
{
    int result = sqlite3_step(statement);
    // sqlite3_reset returns the failed step's own error code, so a generic SQLITE_ERROR becomes
    // the specific reason, such as a constraint code.
    if (result == SQLITE_ERROR)
        result = sqlite3_reset(statement);
    _lastResult = result;
    return result;
}

bool DatabaseHandle::Query(const char* sql)
{
    TPN_ASSERT(_handle);
    TPN_ASSERT(!_stmt);
    // The checks repeat the assertions, so misuse returns false instead of preparing over an open
    // statement.
    if (!_handle || _stmt)
        return false;
    if (!Prepare(sql, &_stmt))
        return false;
    _hasRow = false;
    // The name map belongs to the previous statement and is rebuilt on the first lookup for this
    // one.
    _columnIndex.clear();
    return true;
}

bool DatabaseHandle::FetchRow()
{
    TPN_ASSERT(_stmt);
    if (!_stmt)
        return false;
    int result = Step(_stmt);
    GetNextRow(result);
    // On an error or at the end, _hasRow is false, so later column reads give "" or 0.
    _hasRow = result == SQLITE_ROW;
    return _hasRow;
}

void DatabaseHandle::CloseQuery()
{
    TPN_ASSERT(_handle);
    TPN_ASSERT(_stmt);
    sqlite3_finalize(_stmt);
    _stmt = nullptr;
    _hasRow = false;
    _columnIndex.clear();
}

int DatabaseHandle::getColumnIndex(const char* name)
{
    TPN_ASSERT(_stmt);
    if (!_stmt)
        return -1;
    // Built once per statement from SQLite's column names. emplace keeps the first entry, so for
    // "select a, a" the name a maps to 0.
    if (_columnIndex.empty()) {
        const int count = sqlite3_column_count(_stmt);
        for (int i = 0; i < count; ++i)
            _columnIndex.emplace(orEmpty(sqlite3_column_name(_stmt, i)), i);
    }
    // std::less<> lets the map search with a string_view, so no std::string is built for each
    // lookup.
    auto found = _columnIndex.find(std::string_view(orEmpty(name)));
    if (found == _columnIndex.end()) {
        TPN_LOG(TPN_ERROR, "getColumnIndex(): unknown column <%s>", orEmpty(name));
        return -1;
    }
    return found->second;
}

int DatabaseHandle::RowColumn(const char* name)
{
    TPN_ASSERT(_stmt);
    TPN_ASSERT(_hasRow);
    // -1 makes the positional getters return "", 0 or null.
    if (!_stmt || !_hasRow)
        return -1;
    return getColumnIndex(name);
}

const char* DatabaseHandle::GetColumnText(const char* name)
{
    return GetColumnTextAt(RowColumn(name));
}

int DatabaseHandle::GetColumnInt(const char* name)
{
    return GetColumnIntAt(RowColumn(name));
}

int64_t DatabaseHandle::GetColumnInt64(const char* name)
{
    return GetColumnInt64At(RowColumn(name));
}

bool DatabaseHandle::IsColumnNull(const char* name)
{
    return IsColumnNullAt(RowColumn(name));
}

bool DatabaseHandle::hasValue(int column) const
{
    return _stmt != nullptr && _hasRow && column >= 0;
}

const char* DatabaseHandle::GetColumnTextAt(int column)
{
    if (!hasValue(column))
        return "";
    return orEmpty(reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column)));
}

int DatabaseHandle::GetColumnIntAt(int column)
{
    return hasValue(column) ? sqlite3_column_int(_stmt, column) : 0;
}

int64_t DatabaseHandle::GetColumnInt64At(int column)
{
    return hasValue(column) ? sqlite3_column_int64(_stmt, column) : 0;
}

bool DatabaseHandle::IsColumnNullAt(int column)
{
    // A missing row or an unknown column counts as NULL.
    return !hasValue(column) || sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

bool DatabaseHandle::GetDataBlob(const void** data, int* size)
{
    *data = nullptr;
    *size = 0;
    // The column must be named exactly "Data". A zero-length blob can give a null pointer with
    // size 0, and the call still succeeds.
    int column = RowColumn("Data");
    if (column < 0)
        return false;
    *data = sqlite3_column_blob(_stmt, column);
    *size = sqlite3_column_bytes(_stmt, column);
    return true;
}

int DatabaseHandle::QueryInt(const char* sql)
{
    // SQLite's own 32-bit read keeps the low 32 bits as well.
    return static_cast<int>(QueryInt64(sql));
}

int64_t DatabaseHandle::QueryInt64(const char* sql)
{
    if (!Query(sql))
        return -1;
    // A step failure and an empty result both give 0. Only a prepare failure gives -1.
    int64_t value = FetchRow() ? sqlite3_column_int64(_stmt, 0) : 0;
    CloseQuery();
    return value;
}

bool DatabaseHandle::ExecuteOnce(const char* sql, const void* blob, int blobSize, int* result)
{
    TPN_ASSERT(_handle);
    if (!_handle)
        return false;
    sqlite3_stmt* statement = nullptr;
    if (!Prepare(sql, &statement)) {
        if (result)
            *result = _lastResult;
        return false;
    }
    int code = SQLITE_OK;
    // A parameter is bound only when blob is given. A negative size binds nothing and fails as
    // SQLITE_RANGE, which GetNextRow then logs.
    if (blob)
        code = blobSize < 0 ? SQLITE_RANGE : sqlite3_bind_blob(statement, 1, blob, blobSize, SQLITE_STATIC);
    if (code == SQLITE_OK)
        code = Step(statement);
    // A bind failure is kept as the last result, just like a step failure.
    _lastResult = code;
    GetNextRow(code);
    sqlite3_finalize(statement);
    if (result)
        *result = code;
    // SQLITE_ROW counts as success. Only the first row is stepped; any later rows are dropped by
    // the finalize.
    return code == SQLITE_DONE || code == SQLITE_ROW;
}

bool DatabaseHandle::Execute(const char* sql, int* result)
{
    return ExecuteOnce(sql, nullptr, 0, result);
}

bool DatabaseHandle::ExecuteWithBlob(const char* sql, const void* bytes, int size)
{
    // A zero-length blob still binds as a blob, never as NULL.
    static const char noBytes = 0;
    // With bytes null, size is ignored: a null pointer with size 5 still binds a zero-length blob.
    return ExecuteOnce(sql, bytes ? bytes : &noBytes, bytes ? size : 0, nullptr);
}

bool DatabaseHandle::ReportBind(int result)
{
    _lastResult = result;
    // Bind failures take the same logging path as step failures.
    GetNextRow(result);
    return result == SQLITE_OK;
}

bool DatabaseHandle::BindInt(int index, int value)
{
    TPN_ASSERT(_stmt);
    return _stmt && ReportBind(sqlite3_bind_int(_stmt, index, value));
}

bool DatabaseHandle::BindInt64(int index, int64_t value)
{
    TPN_ASSERT(_stmt);
    return _stmt && ReportBind(sqlite3_bind_int64(_stmt, index, value));
}

bool DatabaseHandle::BindText(int index, const char* text)
{
    TPN_ASSERT(_stmt);
    return _stmt && ReportBind(sqlite3_bind_text(_stmt, index, text, -1, SQLITE_STATIC));
}

bool DatabaseHandle::BindNull(int index)
{
    TPN_ASSERT(_stmt);
    return _stmt && ReportBind(sqlite3_bind_null(_stmt, index));
}

bool DatabaseHandle::ExecutePrepared()
{
    TPN_ASSERT(_stmt);
    if (!_stmt)
        return false;
    int result = Step(_stmt);
    GetNextRow(result);
    // A statement that returns a row gives false here, even though the step worked.
    return result == SQLITE_DONE;
}

bool DatabaseHandle::ResetStatement()
{
    // With no prepared statement there is nothing to reset, which counts as success.
    return !_stmt || sqlite3_reset(_stmt) == SQLITE_OK;
}

bool DatabaseHandle::BeginTransaction()
{
    if (_inTransaction) {
        TPN_LOG(TPN_ERROR, "BeginTransaction(): nested transaction error");
        return false;
    }
    if (!Execute("BEGIN TRANSACTION")) {
        TPN_LOG(TPN_ERROR, "BeginTransaction(): SQL error on BEGIN TRANSACTION");
        return false;
    }
    // The flag is set only after BEGIN succeeded, so a failed BEGIN leaves nothing for the
    // destructor to roll back.
    _inTransaction = true;
    return true;
}

bool DatabaseHandle::CommitTransaction()
{
    if (!_inTransaction) {
        TPN_LOG(TPN_ERROR, "CommitTransaction(): out of context");
        return false;
    }
    if (Execute("COMMIT TRANSACTION")) {
        _inTransaction = false;
        return true;
    }
    TPN_LOG(TPN_ERROR, "CommitTransaction(): SQL error on COMMIT TRANSACTION");
    // A failed commit is rolled back, which also clears the flag.
    RollbackTransaction();
    return false;
}

void DatabaseHandle::RollbackTransaction()
{
    if (!_inTransaction) {
        TPN_LOG(TPN_ERROR, "RollbackTransaction(): out of context");
        return;
    }
    if (!Execute("ROLLBACK TRANSACTION"))
        TPN_LOG(TPN_ERROR, "RollbackTransaction(): SQL error on ROLLBACK TRANSACTION");
    // The flag is cleared even when ROLLBACK fails, so the handle can begin again and its
    // destructor does not retry.
    _inTransaction = false;
}

void DatabaseHandle::GetNextRow(int result)
{
    const char* kind = nullptr;
    // Only the primary code picks the kind: SQLITE_IOERR_WRITE (778) & 0xff is 10, which is
    // SQLITE_IOERR.
    switch (result & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        // Damage skips the limiter and is logged every time, but the pool writes its marker only
        // once.
        ReportDamage(result);
        return;
    case SQLITE_ERROR:
        kind = "sql error";
        break;
    case SQLITE_BUSY:
        kind = "database busy";
        break;
    case SQLITE_IOERR:
        kind = "disk I/O error occurred";
        break;
    case SQLITE_MISUSE:
        kind = "database misuse";
        break;
    default:
        kind = "failure";
        break;
    }
    // The limiter is keyed by the full extended code, so each extended I/O error gets its own
    // once-a-minute allowance.
    if (_database->ShouldReportFailure(result))
        TPN_LOG(TPN_ERROR, "GetNextRow(): %s in <%s>: %s (code %d)", kind, _database->FileName().c_str(),
                SqliteText(result), result);
}

const char* DatabaseHandle::SqliteText(int result) const
{
    // The connection's message is used only when its last error has the same primary code.
    // Otherwise it may describe some other call, so SQLite's general text for the code is used
    // instead.
    const bool connectionSaidIt = _handle && (sqlite3_extended_errcode(_handle) & 0xff) == (result & 0xff);
    return connectionSaidIt ? sqlite3_errmsg(_handle) : sqlite3_errstr(result);
}

void DatabaseHandle::ReportDamage(int result)
{
    TPN_LOG(TPN_ERROR, "GetNextRow(): database damaged, code %d: <%s>", result, SqliteText(result));
    _database->MarkDamaged();
}
