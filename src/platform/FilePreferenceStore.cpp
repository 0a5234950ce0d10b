#include "platform/FilePreferenceStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/TpnLog.h"
#include "platform/PreferenceFileFormat.h"
#include "platform/PrivateFile.h"

namespace {

// Holds an exclusive lock on the lock file for a scope. The lock goes with
// the open file description, so threads of one process exclude each other
// as well as other processes.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::string& path)
    {
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_fd < 0) {
            _error = errno;
            return;
        }
        while (::flock(_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                _error = errno;
                return;
            }
        }
    }
    ~ExclusiveFileLock()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    int Error() const { return _error; }

private:
    int _fd = -1;
    int _error = 0;
};

} // namespace

FilePreferenceStore::FilePreferenceStore(std::string folder)
    : _folder(std::move(folder)), _dataPath(_folder + "/preferences"), _lockPath(_folder + "/preferences.lock")
{
}

int FilePreferenceStore::Load(PreferenceTable& table) const
{
    if (_folder.empty())
        return ENOENT; // no home folder: nothing was ever stored
    std::string text;
    int error = PrivateFile::Read(_dataPath, text);
    if (error != 0)
        return error;
    int badLine = 0;
    if (!PreferenceFileFormat::Parse(text, table, badLine)) {
        TPN_LOG(TPN_ERROR, "Preferences file <%s> is damaged at line %d", _dataPath.c_str(), badLine);
        return EBADMSG;
    }
    return 0;
}

PreferenceResult FilePreferenceStore::ReadValue(const std::string& key, const std::string& name,
                                                PreferenceValue& value)
{
    PreferenceTable table;
    int error = Load(table);
    if (error == ENOENT)
        return {PreferenceStatus::KeyNotFound, ENOENT};
    if (error != 0)
        return {PreferenceStatus::KeyUnavailable, error};
    return table.Read(key, name, value);
}

PreferenceResult FilePreferenceStore::WriteValue(const std::string& key, const std::string& name,
                                                 const PreferenceValue& value)
{
    if (!PreferenceFileFormat::IsStorableName(key))
        return {PreferenceStatus::KeyUnavailable, EINVAL};
    if (!PreferenceFileFormat::IsStorableName(name))
        return {PreferenceStatus::ValueFailed, EINVAL};
    if (_folder.empty())
        return {PreferenceStatus::KeyUnavailable, ENOENT};
    int error = PrivateFile::MakeFolder(_folder);
    if (error != 0)
        return {PreferenceStatus::KeyUnavailable, error};
    ExclusiveFileLock lock(_lockPath);
    if (lock.Error() != 0)
        return {PreferenceStatus::KeyUnavailable, lock.Error()};
    // A writer killed before its rename left its copy behind; under the lock
    // no other writer's file is in flight.
    PrivateFile::RemoveLeftoverTemporaries(_dataPath);
    PreferenceTable table;
    error = Load(table);
    if (error != 0 && error != ENOENT)
        return {PreferenceStatus::KeyUnavailable, error};
    table.Write(key, name, value);
    error = PrivateFile::Replace(_dataPath, PreferenceFileFormat::Serialize(table));
    if (error != 0)
        return {PreferenceStatus::ValueFailed, error};
    return {};
}
