// The content codes every DAAP client of the plug-in knows: six seeded codes
// that read the "/content-codes" answer, and the dictionaries that answer
// adds. Shared by the network threads of all shares: inserts and lookups
// both take the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

struct ContentCodeEntry {
    std::string name;
    uint8_t type = 0;
};

class ContentCodeTable {
public:
    ContentCodeTable();

    // False (and nothing changed) when the code is already known.
    bool Add(uint32_t code, std::string name, uint8_t type);
    std::optional<ContentCodeEntry> Find(uint32_t code) const;
    size_t Size() const;
    // Back to the six seeded codes.
    void Reset();

private:
    void Seed();

    mutable std::shared_mutex _lock;
    std::unordered_map<uint32_t, ContentCodeEntry> _codes;
};

ContentCodeTable& contentCodeTable();

// "abcd" for the code 0x61626364.
std::string codeText(uint32_t code);
