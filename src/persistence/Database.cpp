/*
 * Lends SQLite connections to one file from two lists guarded by one mutex. GetHandle takes a free
 * connection or opens a new one and records it as used; ReleaseHandle moves it back to the free
 * list. The same lock guards the damage flag that MarkDamaged sets once and the report limiter
 * behind ShouldReportFailure.
 */
#include "persistence/Database.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/TpnLog.h"
#include "persistence/DatabaseHandle.h"

Database::Database(const TpnFilePath& path) : _path(path)
{
}

Database::~Database()
{
    ScopedMutexLock lock(_mutex);
    // Connections still lent out are not closed here; only those on the free list are.
    TPN_ASSERT(_usedHandles.empty());
    for (sqlite3* handle : _freeHandles)
        sqlite3_close(handle);
}

sqlite3* Database::GetHandle()
{
    ScopedMutexLock lock(_mutex);
    sqlite3* handle = nullptr;
    if (!_freeHandles.empty()) {
        // Release pushes to the front and this takes from the back, so the connection given back
        // longest ago comes first: after releasing A and then B the list is [B, A], and the next
        // call gets A.
        handle = _freeHandles.back();
        _freeHandles.pop_back();
    } else {
        if (sqlite3_open(_path.ToNative().c_str(), &handle) != SQLITE_OK) {
            TPN_LOG(TPN_ERROR, "SqliteDatabase: GetHandle() failed to connect - %s", sqlite3_errmsg(handle));
            // SQLite can hand back a connection even when opening fails, so it is closed here
            // before nullptr is returned.
            sqlite3_close(handle);
            return nullptr;
        }
        // With extended codes on, callers mask a result with 0xff to get its primary code.
        sqlite3_extended_result_codes(handle, 1);
    }
    _usedHandles.push_back(handle);
    // Only an assertion: no limit is enforced, and a 33rd connection is still lent.
    TPN_ASSERT(_usedHandles.size() <= _maxHandles);
    return handle;
}

bool Database::ReleaseHandle(sqlite3*& adoptedHandleIfNoError)
{
    TPN_ASSERT(adoptedHandleIfNoError != NULL);
    ScopedMutexLock lock(_mutex);
    auto used = std::find(_usedHandles.begin(), _usedHandles.end(), adoptedHandleIfNoError);
    // A pointer this pool did not lend is refused, and the caller's pointer is left unchanged.
    if (adoptedHandleIfNoError == nullptr || used == _usedHandles.end())
        return false;
    _usedHandles.erase(used);
    _freeHandles.push_front(adoptedHandleIfNoError);
    adoptedHandleIfNoError = nullptr;
    return true;
}

bool Database::CanConnect()
{
    DatabaseHandle handle(this);
    return handle.IsConnected();
}

std::string Database::DamageMarkerPath(const std::string& file)
{
    return file + "-damaged";
}

void Database::MarkDamaged()
{
    ScopedMutexLock lock(_mutex);
    if (_markedDamaged)
        return;
    _markedDamaged = true;
    const std::string marker = DamageMarkerPath(_path.ToNative());
    // O_CREAT without O_TRUNC keeps any marker already there. Only the file's existence is checked
    // at the next start, never its content.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        TPN_LOG(TPN_ERROR, "SqliteDatabase: cannot mark <%s> as damaged", _path.ToNative().c_str());
        return;
    }
    ::close(fd);
    TPN_LOG(TPN_ERROR, "SqliteDatabase <%s> is damaged: marked to be recreated at the next start",
            _path.ToNative().c_str());
}

bool Database::ShouldReportFailure(int result)
{
    ScopedMutexLock lock(_mutex);
    // The limiter has no lock of its own, so every handle on this pool shares this one.
    return _failureReports.ShouldReport(result, FailureReportLimiter::Clock::now());
}
