// Reads one gzip stream (RFC 1952) as our peers send it.
//
// The inflated document is capped: a message from a buddy is untrusted, and
// a megabyte of deflate data can expand a thousandfold. The CRC-32 and the
// length in the trailer are checked, so a damaged stream is refused rather
// than parsed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class GzipReader {
public:
    static constexpr uint8_t kMagic0 = 0x1F;
    // Far above any real message (a library delta of many thousand files is
    // a few megabytes) and far below what would hurt the process.
    static constexpr size_t kMaxInflatedSize = 64u * 1024 * 1024;

    // False for a bad header, bad deflate data, a truncated stream, a CRC or
    // length mismatch, or output beyond maxSize.
    [[nodiscard]] static bool Inflate(const unsigned char* bytes, size_t length, std::string& out,
                                      size_t maxSize = kMaxInflatedSize);
};
