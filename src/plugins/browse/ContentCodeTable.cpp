/*
 * Maps four-byte DMAP content codes to their names and value types for every client in the
 * process. It is seeded with the codes needed to read a "/content-codes" answer, and Add extends
 * it as that answer's dictionaries arrive. Add and Reset take the lock exclusively; Find and Size
 * share it.
 */
#include "plugins/browse/ContentCodeTable.h"

#include <mutex>

#include "http/DmapBuffer.h"
#include "plugins/browse/DebugLog.h"

ContentCodeTable::ContentCodeTable()
{
    Seed();
}

// The six entries are enough to parse the "/content-codes" reply itself; every other code must
// come from that reply.
void ContentCodeTable::Seed()
{
    struct Seeded {
        const char code[5];
        const char* name;
        uint8_t type;
    };
    static constexpr Seeded seeded[] = {
        {"mccr", "dmap.contentcodesresponse", 12}, {"mstt", "dmap.status", 5},
        {"mdcl", "dmap.dictionary", 12},           {"mcna", "dmap.dmap.contentcodesname", 9},
        {"mcnm", "dmap.contentcodesnumber", 5},    {"mcty", "dmap.contentcodestype", 3},
    };
    for (const Seeded& entry : seeded)
        (void)Add(DmapCode(entry.code), entry.name, entry.type);
}

bool ContentCodeTable::Add(uint32_t code, std::string name, uint8_t type)
{
    // The log line is built first because name is moved into the entry below, and logging happens
    // only after the lock is released.
    std::string line = " added code " + name + " " + codeText(code) + " 0x" + hexText(code);
    {
        std::unique_lock guard(_lock);
        // try_emplace leaves an existing entry untouched, so the first name and type seen for a
        // code stay.
        if (!_codes.try_emplace(code, ContentCodeEntry{std::move(name), type}).second)
            return false;
    }
    browseLog().Line(line);
    return true;
}

std::optional<ContentCodeEntry> ContentCodeTable::Find(uint32_t code) const
{
    std::shared_lock guard(_lock);
    auto found = _codes.find(code);
    if (found == _codes.end())
        return std::nullopt;
    // Returns a copy, so the caller never holds a reference into the map after the shared lock is
    // released.
    return found->second;
}

size_t ContentCodeTable::Size() const
{
    std::shared_lock guard(_lock);
    return _codes.size();
}

void ContentCodeTable::Reset()
{
    {
        // Clearing and reseeding lock separately, so a Find between them can miss even a seeded
        // code.
        std::unique_lock guard(_lock);
        _codes.clear();
    }
    Seed();
}

ContentCodeTable& contentCodeTable()
{
    static ContentCodeTable table;
    return table;
}

std::string codeText(uint32_t code)
{
    // Bytes are taken from the most significant down.
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(code >> (24 - 8 * i));
    return text;
}
