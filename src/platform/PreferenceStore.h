// Per-user settings shared by the peer and the desktop program.
//
// A store keeps values under a key path ("SOFTWARE\Vizirivo Zivav") and a
// value name (the empty name is the key's default value). Every value keeps
// its type and its raw bytes, so a reader gets exactly what a writer stored:
// UTF-16LE text with its terminating zero units, as the preferences code
// lays it out. Key paths and value names are UTF-8 and compared without
// regard to ASCII case. Every implementation is safe to call from several
// threads at once.
#pragma once

#include <string>
#include <vector>

enum class PreferenceType {
    String,      // one text and its terminating zero unit
    MultiString, // texts each followed by a zero unit, then one more zero unit
};

struct PreferenceValue {
    PreferenceType type = PreferenceType::String;
    std::vector<unsigned char> data;

    bool operator==(const PreferenceValue&) const = default;
};

enum class PreferenceStatus {
    Ok,
    KeyNotFound,    // nothing was ever stored under the key
    ValueNotFound,  // the key exists, the value does not
    KeyUnavailable, // the store cannot be read or created (see error)
    ValueFailed,    // the value could not be written (see error)
};

struct PreferenceResult {
    PreferenceStatus status = PreferenceStatus::Ok;
    int error = 0; // errno-style reason; 0 on success

    bool Succeeded() const { return status == PreferenceStatus::Ok; }
};

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // Copies the stored value into `value`; `value` is left alone on failure.
    [[nodiscard]] virtual PreferenceResult ReadValue(const std::string& key, const std::string& name,
                                                     PreferenceValue& value) = 0;
    // Stores the value, creating the key when it does not exist yet.
    [[nodiscard]] virtual PreferenceResult WriteValue(const std::string& key, const std::string& name,
                                                      const PreferenceValue& value) = 0;
};
