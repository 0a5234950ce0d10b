/*
 * Keeps preferences in one in-memory table, with the mutex held for each read and write; a write
 * always succeeds.
 */
#include "platform/MemoryPreferenceStore.h"

PreferenceResult MemoryPreferenceStore::ReadValue(const std::string& key, const std::string& name,
                                                  PreferenceValue& value)
{
    ScopedMutexLock lock(_mutex);
    return _table.Read(key, name, value);
}

PreferenceResult MemoryPreferenceStore::WriteValue(const std::string& key, const std::string& name,
                                                   const PreferenceValue& value)
{
    ScopedMutexLock lock(_mutex);
    _table.Write(key, name, value);
    return {};
}
