/*
 * InitializeDatabase uses CheckExistingFile to choose how to handle an existing file: keep it,
 * recreate it, or fail. The check reads SCHEMA over a throwaway pool, compares versions, runs
 * quick_check and asks MustResetDatabase. Recreating unlinks the file and its companions. A
 * missing file has its leftover companions cleared. Both cases continue through CreateDatabase,
 * which writes the SCHEMA row last. Every success ends in VerifySchema, which reads the version
 * and signature back into members. _database is set only for a kept or created file.
 */
#include "persistence/SqliteDatabase.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "foundation/TpnLog.h"
#include "persistence/DatabaseSignature.h"

namespace {

// Selecting by * keeps the column names that GetColumnInt looks up.
constexpr const char* kSelectSchema = "select * from SCHEMA";

// Results that prove the file is not a usable database of ours, as opposed
// to one that cannot be read at this moment.
bool isForeignOrDamaged(int result)
{
    // SQLITE_DONE arrives here when SCHEMA has no row. Busy, locked, I/O and permission codes fall
    // to default and keep the file.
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
// the new one; a damage marker would have it recreated once more.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm", "-damaged"};

bool exists(const std::string& file)
{
    return ::access(file.c_str(), F_OK) == 0;
}

} // namespace

// By default, every file of the expected version is kept.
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
        TPN_LOG(TPN_ERROR, "SqliteDatabase init FAILURE: database file name is empty");
        return false;
    }
    const std::string file = _path.ToNative();
    // Only whether a descriptor was obtained matters here. It is closed at once, and SQLite opens
    // the file itself.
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
            // The kept file's pool is made only now, after the check's throwaway pool has closed
            // its connection.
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
            // If the unlink fails, initialisation fails and the file stays as it is.
            if (!RemoveFile())
                return false;
            break;
        }
    } else {
        // Whatever lies beside a file that is gone belongs to no file.
        RemoveCompanions();
    }
    // Reached after a Recreate or when no file was there.
    if (!CreateDatabase())
        return false;
    _isInitialized = VerifySchema();
    return _isInitialized;
}

SqliteDatabase::ExistingFile SqliteDatabase::CheckExistingFile(int& error)
{
    const std::string file = _path.ToNative();
    // A marked file is recreated without being opened at all.
    if (exists(Database::DamageMarkerPath(file))) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> was found damaged while in use - recreating", file.c_str());
        return ExistingFile::Recreate;
    }
    // handle is declared after existing, so it is destroyed first and returns its connection
    // before the pool's destructor asserts none is lent out.
    Database existing(_path);
    DatabaseHandle handle(&existing);
    if (!handle.IsConnected()) {
        error = SQLITE_CANTOPEN;
        return ExistingFile::Unreadable;
    }
    // A missing SCHEMA table fails the prepare with SQLITE_ERROR, which leads to Recreate.
    if (!handle.Query(kSelectSchema)) {
        error = handle.LastResult();
        return isForeignOrDamaged(error) ? ExistingFile::Recreate : ExistingFile::Unreadable;
    }
    // An empty SCHEMA table ends the first step with SQLITE_DONE, which leads to Recreate.
    if (!handle.FetchRow()) {
        error = handle.LastResult();
        handle.CloseQuery();
        return isForeignOrDamaged(error) ? ExistingFile::Recreate : ExistingFile::Unreadable;
    }
    const int storedVersion = handle.GetColumnInt("SchemaVersion");
    handle.CloseQuery();
    // A stored version either older or newer than the code's leads to recreation.
    if (storedVersion != _codeSchemaVersion)
        return ExistingFile::Recreate;
    const ExistingFile integrity = CheckIntegrity(handle, error);
    if (integrity != ExistingFile::Keep)
        return integrity;
    return MustResetDatabase(handle) ? ExistingFile::Recreate : ExistingFile::Keep;
}

SqliteDatabase::ExistingFile SqliteDatabase::CheckIntegrity(DatabaseHandle& handle, int& error)
{
    // A damaged page outside SCHEMA reads fine until a statement reaches it,
    // and then the store would look empty. quick_check walks every page
    // without comparing indexes to their tables; stopping at the first
    // problem keeps a damaged file from costing more than a healthy one.
    const std::string file = _path.ToNative();
    std::string verdict;
    // quick_check(1) reports at most one problem row, or a single row saying "ok".
    if (!handle.Query("PRAGMA quick_check(1)")) {
        error = handle.LastResult();
    } else {
        if (handle.FetchRow())
            verdict = handle.GetColumnText("quick_check");
        else
            error = handle.LastResult();
        handle.CloseQuery();
    }
    // Any verdict text other than "ok" describes a problem and leads to recreation below.
    if (verdict == "ok")
        return ExistingFile::Keep;
    // With no verdict, the code decides. SQLITE_BUSY keeps the file as Unreadable; SQLITE_CORRUPT
    // (11) recreates it and is logged as "SQLite error 11". A corrupt page met here has also
    // written the damage marker, which RemoveCompanions deletes along with the file.
    if (verdict.empty() && !isForeignOrDamaged(error))
        return ExistingFile::Unreadable;
    if (verdict.empty())
        verdict = "SQLite error " + std::to_string(error);
    TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> failed its integrity check (%s) - recreating", file.c_str(),
            verdict.c_str());
    return ExistingFile::Recreate;
}

bool SqliteDatabase::RemoveFile()
{
    const std::string file = _path.ToNative();
    TPN_LOG(TPN_INFO, "SqliteDatabase:  <%s> need to be unlinked", file.c_str());
    // The database goes first; if it cannot be unlinked, its companions are left beside it.
    if (::unlink(file.c_str()) != 0) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase init FAILURE: cannot unlink file <%s>", file.c_str());
        return false;
    }
    RemoveCompanions();
    return true;
}

void SqliteDatabase::RemoveCompanions()
{
    const std::string file = _path.ToNative();
    for (const char* suffix : kCompanionSuffixes) {
        const std::string companion = file + suffix;
        // A companion that is not there is not logged.
        if (::unlink(companion.c_str()) != 0 && errno != ENOENT)
            TPN_LOG(TPN_WARNING, "SqliteDatabase: cannot unlink <%s>", companion.c_str());
    }
}

bool SqliteDatabase::CreateDatabase()
{
    const std::string file = _path.ToNative();
    // Any earlier pool is replaced by one on the new, empty file.
    _database = std::make_unique<Database>(_path);
    if (!_database->CanConnect()) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> INIT FAILURE: cannot not connected - exiting", file.c_str());
        return false;
    }
    DatabaseHandle handle(_database.get());
    // SQLite applies page_size only before the first table exists, so it comes first.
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
    // sqlite3_mprintf returns null when it cannot allocate, and that counts as a failed insert.
    const bool inserted = insert && handle.Execute(insert);
    sqlite3_free(insert);
    if (!inserted)
        return false;
    // Set only when every step of creation succeeded.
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
            // A signature of 0, which NewDatabaseSignature never produces, is rejected below.
            _databaseSignature = handle.GetColumnInt("Signature");
        }
        handle.CloseQuery();
    }
    TPN_ASSERT(currentSchemaVersion == _codeSchemaVersion);
    TPN_ASSERT(_databaseSignature != 0);
    // A missing row or a failed read leaves both at 0, so it fails here.
    if (currentSchemaVersion != _codeSchemaVersion || _databaseSignature == 0) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> INIT FAILURE: : cannot verify schema version or signature is 0",
                _path.ToNative().c_str());
        return false;
    }
    return true;
}

bool SqliteDatabase::UseWriteAheadLog()
{
    DatabaseHandle handle(_database.get());
    std::string mode;
    if (handle.Query("PRAGMA journal_mode=WAL")) {
        if (handle.FetchRow())
            mode = handle.GetColumnText("journal_mode");
        handle.CloseQuery();
    }
    if (mode == "wal")
        return true;
    TPN_LOG(TPN_WARNING, "SqliteDatabase: no write-ahead log (journal mode <%s>), commits wait for the disk",
            mode.c_str());
    return false;
}
