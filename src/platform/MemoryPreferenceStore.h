// A preference store that lives only as long as the object: for tests and
// for callers that must not touch the user's settings.
#pragma once

#include "foundation/Mutex.h"
#include "platform/PreferenceStore.h"
#include "platform/PreferenceTable.h"

class MemoryPreferenceStore : public PreferenceStore {
public:
    [[nodiscard]] PreferenceResult ReadValue(const std::string& key, const std::string& name,
                                             PreferenceValue& value) override;
    [[nodiscard]] PreferenceResult WriteValue(const std::string& key, const std::string& name,
                                              const PreferenceValue& value) override;

private:
    Mutex _mutex;
    PreferenceTable _table;
};
