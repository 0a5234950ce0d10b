#include "platform/FilePreferenceStore.h"

#include <cerrno>
#include <cstring>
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

// Reads and parses one file: 0, the read's errno value, or EBADMSG with
// the damaged line in `badLine`. `table` is filled only when the file is sound.
int readPreferenceFile(const std::string& path, std::string& text, PreferenceTable& table, int& badLine)
{
    text.clear();
    int error = PrivateFile::Read(path, text);
    if (error != 0)
        return error;
    PreferenceTable parsed;
    if (!PreferenceFileFormat::Parse(text, parsed, badLine))
        return EBADMSG;
    table = std::move(parsed);
    return 0;
}

// Whether a backup may have to stand in for what was read: a damaged file,
// or an empty one (cut short before its first byte was on disk).
bool mayNeedBackup(int error, const std::string& text)
{
    return error == EBADMSG || (error == 0 && text.empty());
}

} // namespace

FilePreferenceStore::FilePreferenceStore(std::string folder)
    : _folder(std::move(folder)), _dataPath(_folder + "/preferences"), _backupPath(_folder + "/preferences.bak"),
      _lockPath(_folder + "/preferences.lock")
{
}

int FilePreferenceStore::Load(PreferenceTable& table, std::string& text) const
{
    if (_folder.empty())
        return ENOENT; // no home folder: nothing was ever stored
    int badLine = 0;
    const int error = readPreferenceFile(_dataPath, text, table, badLine);
    if (!mayNeedBackup(error, text))
        return error;
    // Only a holder of the lock may replace the file, and a writer may have
    // replaced it since it was read: LoadLocked reads it again.
    ExclusiveFileLock lock(_lockPath);
    if (lock.Error() != 0) {
        if (error == EBADMSG)
            TPN_LOG(TPN_ERROR, "Preferences file <%s> is damaged at line %d", _dataPath.c_str(), badLine);
        return error;
    }
    return LoadLocked(table, text);
}

int FilePreferenceStore::LoadLocked(PreferenceTable& table, std::string& text) const
{
    int badLine = 0;
    int error = readPreferenceFile(_dataPath, text, table, badLine);
    if (!mayNeedBackup(error, text))
        return error;
    std::string backupText;
    PreferenceTable backup;
    int backupBadLine = 0;
    const bool backupSound =
        readPreferenceFile(_backupPath, backupText, backup, backupBadLine) == 0 && !backupText.empty();
    if (error == 0 && !backupSound)
        return 0; // an empty file with nothing to mend it: no values, as ever
    // An empty file reads as damaged where its first line should be.
    TPN_LOG(TPN_ERROR, "Preferences file <%s> is damaged at line %d", _dataPath.c_str(), error == 0 ? 1 : badLine);
    if (!backupSound)
        return EBADMSG;
    error = PrivateFile::Replace(_dataPath, backupText);
    if (error != 0) {
        TPN_LOG(TPN_ERROR, "Preferences file <%s> could not be restored from <%s>: %s", _dataPath.c_str(),
                _backupPath.c_str(), std::strerror(error));
        return EBADMSG;
    }
    TPN_LOG(TPN_WARNING, "Preferences file <%s> restored from <%s>", _dataPath.c_str(), _backupPath.c_str());
    table = std::move(backup);
    text = std::move(backupText);
    return 0;
}

PreferenceResult FilePreferenceStore::ReadValue(const std::string& key, const std::string& name,
                                                PreferenceValue& value)
{
    PreferenceTable table;
    std::string text;
    int error = Load(table, text);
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
    PrivateFile::RemoveLeftoverTemporaries(_backupPath);
    PreferenceTable table;
    std::string text;
    error = LoadLocked(table, text);
    if (error != 0 && error != ENOENT)
        return {PreferenceStatus::KeyUnavailable, error};
    if (!text.empty()) {
        error = PrivateFile::Replace(_backupPath, text);
        if (error != 0)
            return {PreferenceStatus::ValueFailed, error};
    }
    table.Write(key, name, value);
    error = PrivateFile::Replace(_dataPath, PreferenceFileFormat::Serialize(table));
    if (error != 0)
        return {PreferenceStatus::ValueFailed, error};
    return {};
}
