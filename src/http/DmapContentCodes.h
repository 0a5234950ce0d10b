// The content codes of the DMAP vocabulary the DAAP servers speak, and the
// "/content-codes" answer made from them once and shared by every server.
#pragma once

#include <array>
#include <cstdint>

#include "http/DmapBuffer.h"

// Value types of the tags, as the "/content-codes" answer announces them.
enum class DmapType : uint16_t {
    Byte = 1,
    UInt16 = 3,
    UInt32 = 5,
    UInt64 = 7,
    String = 9,
    Date = 10, // 32-bit time value
    Version = 11, // 16-bit major, 16-bit minor
    Container = 12,
};

struct DmapContentCode {
    uint32_t code;
    const char* name;
    DmapType type;
};

inline constexpr size_t kDmapContentCodeCount = 84;

// In the order the "/content-codes" answer lists them.
extern const std::array<DmapContentCode, kDmapContentCodeCount> dmapContentCodes;

// mdcl{ mcnm = the code, mcna = the name, mcty = the type }.
void appendContentCodeDictionary(DmapBuffer& buffer, const DmapContentCode& row);

// mccr{ mstt = 200, one dictionary per content code }: built on first use,
// then only read, from any thread.
const DmapBuffer& contentCodesAnswer();
