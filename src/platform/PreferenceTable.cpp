/*
 * Keeps preference values in two nested ordered maps, keys and then value names, both ordered by
 * an ASCII case-folding comparison so lookups match any ASCII case. Read reports which level was
 * missing, and Write creates whatever is missing.
 */
#include "platform/PreferenceTable.h"

#include <algorithm>
#include <cerrno>

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool AsciiCaseInsensitiveLess::operator()(const std::string& left, const std::string& right) const
{
    // Bytes are compared as unsigned after folding. So "ab" equals "AB", while non-ASCII UTF-8
    // bytes must match exactly and sort after ASCII.
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char a, char b) {
                                            return static_cast<unsigned char>(asciiLower(a)) <
                                                   static_cast<unsigned char>(asciiLower(b));
                                        });
}

PreferenceResult PreferenceTable::Read(const std::string& key, const std::string& name, PreferenceValue& value) const
{
    auto keyEntry = _keys.find(key);
    if (keyEntry == _keys.end())
        return {PreferenceStatus::KeyNotFound, ENOENT};
    auto valueEntry = keyEntry->second.find(name);
    if (valueEntry == keyEntry->second.end())
        return {PreferenceStatus::ValueNotFound, ENOENT};
    value = valueEntry->second;
    return {};
}

void PreferenceTable::Write(const std::string& key, const std::string& name, const PreferenceValue& value)
{
    // operator[] creates a missing key or value. An existing entry keeps the spelling it was first
    // stored with, and only its value is replaced.
    _keys[key][name] = value;
}
