// A reader of the ASF header of Windows Media files.
//
// A file must begin with a whole Header Object (its GUID, then a size that
// the file holds). The reader reads one block of 64 KiB from the start of
// the file, or the whole file when it is shorter, and searches it byte by
// byte for the header objects it needs, each independently of the others;
// it does not walk the object list. Every length is checked against the
// end of the block before it is used. Kept apart from the tag reader so
// that other readers of ASF files can find objects (content encryption,
// stream properties) the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class TpnFilePath;

// A GUID in its stored byte order (the first three groups little-endian).
using AsfGuid = std::array<unsigned char, 16>;

// "8CABDCA1-A947-11CF-8EE4-00C00C205365" in stored byte order.
constexpr AsfGuid asfGuid(std::string_view text) {
    constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    AsfGuid bytes{};
    int index = 0;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '-')
            continue;
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            bytes[kOrder[index++]] = static_cast<unsigned char>(value);
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

inline constexpr AsfGuid kAsfHeaderObject = asfGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr AsfGuid kAsfFilePropertiesObject = asfGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
inline constexpr AsfGuid kAsfStreamPropertiesObject = asfGuid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
inline constexpr AsfGuid kAsfContentDescriptionObject = asfGuid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr AsfGuid kAsfExtendedContentDescriptionObject = asfGuid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
inline constexpr AsfGuid kAsfContentEncryptionObject = asfGuid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E");
inline constexpr AsfGuid kAsfExtendedContentEncryptionObject = asfGuid("298AE614-2622-4C17-B935-DAE07EE9289C");
inline constexpr AsfGuid kAsfAudioMedia = asfGuid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");

inline constexpr size_t kAsfHeaderBlockSize = 65536;
// An object's data starts after its GUID and its 64-bit size.
inline constexpr size_t kAsfObjectHeaderSize = 24;

// What the reader finds; the constructor's values stand for "not found"
// (2 channels; a sample rate of 0 means unknown).
struct AsfTags {
    std::string title;
    uint32_t duration = 0; // milliseconds
    uint16_t channels = 2;
    uint32_t samplerate = 0;
    uint16_t bitrate = 0; // kbit/s
    std::string artist;
    std::string album;
    std::string composer;
    std::string comment;
    std::string genre;
    uint16_t year = 0;
    uint16_t tracknumber = 0;
    bool isProtected = false;
};

// The data offset (match + 24) of the first object with this GUID at or
// after from, trying every offset up to size - 20; -1 when there is none.
long FindAsfObject(const unsigned char* block, size_t size, const AsfGuid& guid, size_t from = 0);

// What reading a file's header found.
enum class AsfHeaderRead {
    kNotAsf,  // no whole Header Object at the start (or no file): nothing set
    kPartial, // a length passed the block: the fields read before it are set
    kWhole,
};

// Whether the block (the file's first bytes) begins with a Header Object
// whose size is at least an empty header's and at most the file's size.
bool BeginsWithAsfHeader(const unsigned char* block, size_t size, uint64_t fileSize);
// Reads the first 64 KiB of the open file (all of it when it is shorter)
// and parses them.
[[nodiscard]] AsfHeaderRead ParseAsfHeader(FILE* file, AsfTags& tags);
// The parse of one header block (normally kAsfHeaderBlockSize bytes); false
// when a length passes the block.
[[nodiscard]] bool ParseAsfHeaderBlock(const unsigned char* block, size_t size, AsfTags& tags);
// Opens the file, parses its header and closes it; kNotAsf (logged) when it
// cannot be opened.
[[nodiscard]] AsfHeaderRead ReadAsfTags(const TpnFilePath& path, AsfTags& tags);
