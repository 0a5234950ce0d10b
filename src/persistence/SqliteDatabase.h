// The base of the program's SQLite stores: it opens the file, checks the
// SCHEMA table's version, and creates the file anew when it is of another
// version, not a database, damaged, or not one of ours. Damage is found by
// reading SCHEMA, by SQLite's page check at every start, and by a marker
// that a statement finding damage leaves beside the file (Database).
//
// SCHEMA holds one row: the schema version the code expects and a random
// signature made when the file was created. A file that merely cannot be
// read right now (busy, locked, an I/O error, no permission) is never
// deleted: initialisation fails and the file is kept for the next start.
#pragma once

#include <memory>

#include "foundation/TpnFilePath.h"
#include "persistence/Database.h"
#include "persistence/DatabaseHandle.h"

class SqliteDatabase {
public:
    SqliteDatabase() = default;
    virtual ~SqliteDatabase() = default;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    bool InitializeDatabase(const TpnFilePath& path, int schemaVersion);
    // Asked for an existing file of the expected version; true has it recreated.
    virtual bool MustResetDatabase(DatabaseHandle& handle);
    // Creates the subclass's tables in a freshly created file.
    virtual bool InitializeTables(DatabaseHandle& handle) = 0;

    // Switches the open file to the write-ahead log, which it keeps from
    // then on (tables and rows unchanged): a commit appends instead of
    // waiting for the disk. False, after logging why, when the file stays
    // with its rollback journal.
    bool UseWriteAheadLog();

    // The connection pool; only after InitializeDatabase succeeded.
    Database* GetDatabase();

    bool IsInitialized() const { return _isInitialized; }
    int GetDatabaseSignature() const { return _databaseSignature; }
    // The file was created (or recreated) by this run.
    bool WasCreated() const { return _created; }

protected:
    bool _isInitialized = false;
    TpnFilePath _path;
    int _codeSchemaVersion = 0;
    int _databaseSignature = 0;
    bool _created = false;
    std::unique_ptr<Database> _database;

private:
    enum class ExistingFile { Keep, Recreate, Unreadable };

    // Looks at the SCHEMA table of the file on a connection of its own.
    ExistingFile CheckExistingFile(int& error);
    // Runs SQLite's page check on the open file.
    ExistingFile CheckIntegrity(DatabaseHandle& handle, int& error);
    bool RemoveFile();
    void RemoveCompanions();
    bool CreateDatabase();
    bool VerifySchema();
};
