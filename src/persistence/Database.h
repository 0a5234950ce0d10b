// The pool of open SQLite connections to one database file.
//
// A connection is opened on the first demand that finds no free one, lent
// to one DatabaseHandle at a time, and closed only when the Database goes.
// Connections given back are reused oldest-returned first. Extended result
// codes are on for every connection; no busy handler is installed, so a
// busy file fails a statement at once. Safe to use from several threads.
#pragma once

#include <list>
#include <string>

#include <sqlite3.h>

#include "foundation/Mutex.h"
#include "foundation/TpnFilePath.h"
#include "persistence/FailureReportLimiter.h"

class Database {
public:
    explicit Database(const TpnFilePath& path);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A connection for the caller's exclusive use, or nullptr when the file
    // cannot be opened. Give it back with ReleaseHandle.
    sqlite3* GetHandle();
    // Takes the connection back and clears the caller's pointer; false when
    // it was not lent out by this pool.
    bool ReleaseHandle(sqlite3*& adoptedHandleIfNoError);
    // Whether a connection can be had at all.
    bool CanConnect();

    // Called when a statement found the file damaged. The file stays in use
    // for this run; a marker beside it has SqliteDatabase recreate it at the
    // next start, since the start-up check may miss what a statement found.
    void MarkDamaged();
    // The marker's path for a database file (native path).
    static std::string DamageMarkerPath(const std::string& file);

    // The database file (native path), for messages.
    std::string FileName() const { return _path.ToNative(); }
    // Whether a failure with this SQLite result code is to be logged now:
    // each code at most once a minute for this database.
    [[nodiscard]] bool ShouldReportFailure(int result);

private:
    TpnFilePath _path;
    // Only reported when exceeded: nothing borrows that many at once.
    size_t _maxHandles = 32;
    Mutex _mutex;
    std::list<sqlite3*> _usedHandles;
    std::list<sqlite3*> _freeHandles;
    bool _markedDamaged = false;
    FailureReportLimiter _failureReports;
};
