/*
 * Keeps a running fingerprint of a listing. Two tables are built at compile time, and AddName
 * feeds each name's UTF-16LE bytes into the CRC, two bytes per unit, and into FNV-1a, one byte at
 * a time. Both registers carry over from name to name, so the same names in another order give
 * another digest.
 */
#include "plugins/export/ListDigest.h"

#include <array>

namespace library_export {
namespace {

// Entry b is the register after shifting b through eight most-significant-bit-first steps of
// polynomial 0x1021.
constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

// The CRC is linear, so two bytes at once split into the first byte's share
// (this table: its two table steps folded together) and the second's.
constexpr std::array<uint16_t, 256> makeFirstOfTwoTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<uint16_t>((kCrcTable[byte] << 8) ^ kCrcTable[kCrcTable[byte] >> 8]);
    return table;
}

constexpr std::array<uint16_t, 256> kFirstOfTwoTable = makeFirstOfTwoTable();
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

}  // namespace

// Processes one byte per step; AddName reaches the same register two bytes at a time.
uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

void ListDigest::AddName(const char16_t* name, size_t length)
{
    // Works on local copies and stores them only after the whole name.
    uint16_t crc = _crc;
    uint64_t fnv = _fnv;
    for (size_t i = 0; i < length; ++i) {
        // Little-endian byte order, whatever the machine's.
        const uint8_t low = static_cast<uint8_t>(name[i] & 0xFF);
        const uint8_t high = static_cast<uint8_t>(name[i] >> 8);
        // Top byte is the old high byte XOR low, bottom byte the old low byte XOR high.
        const uint16_t both = static_cast<uint16_t>(crc ^ ((low << 8) | high));
        crc = static_cast<uint16_t>(kFirstOfTwoTable[both >> 8] ^ kCrcTable[both & 0xFF]);
        // FNV-1a on the low byte, then the high byte.
        fnv = (fnv ^ low) * kFnvPrime;
        fnv = (fnv ^ high) * kFnvPrime;
    }
    _crc = crc;
    _fnv = fnv;
}

}  // namespace library_export
