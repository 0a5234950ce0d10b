// The values of a preference store held in memory: keys, and under each key
// its named values. Lookups ignore ASCII case and keep the spelling the value
// was first stored with. Not synchronised: its owner guards it.
#pragma once

#include <map>
#include <string>

#include "platform/PreferenceStore.h"

struct AsciiCaseInsensitiveLess {
    bool operator()(const std::string& left, const std::string& right) const;
};

class PreferenceTable {
public:
    using Values = std::map<std::string, PreferenceValue, AsciiCaseInsensitiveLess>;
    using Keys = std::map<std::string, Values, AsciiCaseInsensitiveLess>;

    [[nodiscard]] PreferenceResult Read(const std::string& key, const std::string& name, PreferenceValue& value) const;
    void Write(const std::string& key, const std::string& name, const PreferenceValue& value);

    const Keys& AllKeys() const { return _keys; }

private:
    Keys _keys;
};
