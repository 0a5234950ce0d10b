#include "persistence/SqliteDatabase.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "foundation/TpnLog.h"
#include "persistence/DatabaseSignature.h"

namespace {

constexpr const char* kSelectSchema = "select * from SCHEMA";

// Results that prove the file is not a usable database of ours, as opposed
// to one that cannot be read at this moment.
bool isForeignOrDamaged(int result)
{
    switch (result & 0xff) {
    case SQLITE_NOTADB:  // not a database at all
    case SQLITE_CORRUPT: // damaged
    case SQLITE_ERROR:   // no SCHEMA table
    case SQLITE_DONE:    // an empty SCHEMA table
        return true;
    default:
        return false;
    }
}

// Journal files left beside a deleted database would be played back into
// the new one.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

} // namespace

bool SqliteDatabase::MustResetDatabase(DatabaseHandle&)
{
    return false;
}

Database* SqliteDatabase::GetDatabase()
{
    TPN_ASSERT(_isInitialized);
    TPN_ASSERT(_database.get());
    return _database.get();
}

bool SqliteDatabase::InitializeDatabase(const TpnFilePath& path, int schemaVersion)
{
    if (_isInitialized) {
        TPN_LOG(TPN_WARNING, "SqliteDatabase: InitializeDatabase() invoked more than once");
        return true;
    }
    _path = path;
    _codeSchemaVersion = schemaVersion;
    if (_path.IsEmpty()) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase init FAILURE: database file specification is empty");
        return false;
    }
    const std::string file = _path.ToNative();
    int fd = openFileDescriptor(_path);
    if (fd >= 0) {
        ::close(fd);
        int error = SQLITE_OK;
        switch (CheckExistingFile(error)) {
        case ExistingFile::Unreadable:
            TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> INIT FAILURE: cannot read SCHEMA (SQLite error %d) - file kept",
                    file.c_str(), error);
            return false;
        case ExistingFile::Keep:
            _database = std::make_unique<Database>(_path);
            if (!_database->CanConnect()) {
                TPN_LOG(TPN_ERROR,
                        "SqliteDatabase <%s> INIT FAILURE: Database not connected for verification - exiting",
                        file.c_str());
                return false;
            }
            _isInitialized = VerifySchema();
            return _isInitialized;
        case ExistingFile::Recreate:
            if (!RemoveFile())
                return false;
            break;
        }
    }
    if (!CreateDatabase())
        return false;
    _isInitialized = VerifySchema();
    return _isInitialized;
}

SqliteDatabase::ExistingFile SqliteDatabase::CheckExistingFile(int& error)
{
    Database existing(_path);
    DatabaseHandle handle(&existing);
    if (!handle.IsConnected()) {
        error = SQLITE_CANTOPEN;
        return ExistingFile::Unreadable;
    }
    if (!handle.Query(kSelectSchema)) {
        error = handle.LastResult();
        return isForeignOrDamaged(error) ? ExistingFile::Recreate : ExistingFile::Unreadable;
    }
    if (!handle.FetchRow()) {
        error = handle.LastResult();
        handle.CloseQuery();
        return isForeignOrDamaged(error) ? ExistingFile::Recreate : ExistingFile::Unreadable;
    }
    const int storedVersion = handle.GetColumnInt("SchemaVersion");
    handle.CloseQuery();
    if (storedVersion != _codeSchemaVersion || MustResetDatabase(handle))
        return ExistingFile::Recreate;
    return ExistingFile::Keep;
}

bool SqliteDatabase::RemoveFile()
{
    const std::string file = _path.ToNative();
    TPN_LOG(TPN_INFO, "SqliteDatabase:  <%s> need to be unlinked", file.c_str());
    if (::unlink(file.c_str()) != 0) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase init FAILURE: cannot unlink file <%s>", file.c_str());
        return false;
    }
    for (const char* suffix : kCompanionSuffixes) {
        const std::string companion = file + suffix;
        if (::unlink(companion.c_str()) != 0 && errno != ENOENT)
            TPN_LOG(TPN_WARNING, "SqliteDatabase: cannot unlink <%s>", companion.c_str());
    }
    return true;
}

bool SqliteDatabase::CreateDatabase()
{
    const std::string file = _path.ToNative();
    _database = std::make_unique<Database>(_path);
    if (!_database->CanConnect()) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> INIT FAILURE: cannot not connected - exiting", file.c_str());
        return false;
    }
    DatabaseHandle handle(_database.get());
    if (!handle.Execute("PRAGMA page_size=4096") ||
        !handle.Execute("create table SCHEMA ( SchemaVersion integer primary key not null, Signature integer )"))
        return false;
    if (!InitializeTables(handle)) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> INIT FAILURE: InitializeTables() failed", file.c_str());
        return false;
    }
    // The row goes in last: a file whose creation broke off has an empty
    // SCHEMA table and is created anew at the next start.
    char* insert = sqlite3_mprintf("insert into SCHEMA (SchemaVersion,Signature) values(%d,%d)", _codeSchemaVersion,
                                   NewDatabaseSignature());
    const bool inserted = insert && handle.Execute(insert);
    sqlite3_free(insert);
    if (!inserted)
        return false;
    _created = true;
    TPN_LOG(TPN_INFO, "SqliteDatabase <%s> database initialized with SCHEMA %d", file.c_str(), _codeSchemaVersion);
    return true;
}

bool SqliteDatabase::VerifySchema()
{
    DatabaseHandle handle(_database.get());
    int currentSchemaVersion = 0;
    if (handle.Query(kSelectSchema)) {
        if (handle.FetchRow()) {
            currentSchemaVersion = handle.GetColumnInt("SchemaVersion");
            _databaseSignature = handle.GetColumnInt("Signature");
        }
        handle.CloseQuery();
    }
    TPN_ASSERT(currentSchemaVersion == _codeSchemaVersion);
    TPN_ASSERT(_databaseSignature != 0);
    if (currentSchemaVersion != _codeSchemaVersion || _databaseSignature == 0) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> INIT FAILURE: : cannot verify schema version or signature is 0",
                _path.ToNative().c_str());
        return false;
    }
    return true;
}
