/*
 * Inflates one gzip member held wholly in memory. skipHeader checks the fixed header and steps
 * over the optional fields. zlib then inflates the raw deflate data in 16 KiB chunks. Finally, the
 * CRC-32 and length in the trailer are compared with the output. Every failure returns false with
 * out empty.
 */
#include "messages/GzipReader.h"

#include <zlib.h>

namespace {

constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;

uint32_t readLittleEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Position of the deflate data after the header and its optional fields,
// or 0 when the header is not one we read.
size_t skipHeader(const unsigned char* bytes, size_t length) {
    // Needs the two magic bytes and compression method Z_DEFLATED; any reserved flag bit (0xE0)
    // refuses the header.
    if (length < kHeaderSize || bytes[0] != GzipReader::kMagic0 || bytes[1] != 0x8B || bytes[2] != Z_DEFLATED) {
        return 0;
    }
    const uint8_t flags = bytes[3];
    if (flags & 0xE0) {
        return 0;
    }
    size_t position = kHeaderSize;
    if (flags & kFlagExtra) {
        if (length < position + 2) {
            return 0;
        }
        // The extra field has a two-byte little-endian length before its data; bytes 5 and 0 skip
        // 2 + 5 = 7 bytes.
        position += 2 + (bytes[position] | bytes[position + 1] << 8);
    }
    for (const uint8_t field : {kFlagName, kFlagComment}) {
        if (flags & field) {
            // The name and the comment each end with a zero byte; the increment below steps past
            // it.
            while (position < length && bytes[position] != 0) {
                ++position;
            }
            ++position;
        }
    }
    if (flags & kFlagHeaderCrc) {
        position += 2;
    }
    // Also 0 when the optional fields reach the end and no deflate data is left.
    return position < length ? position : 0;
}

}  // namespace

bool GzipReader::Inflate(const unsigned char* bytes, size_t length, std::string& out, size_t maxSize) {
    out.clear();
    const size_t start = skipHeader(bytes, length);
    if (start == 0) {
        return false;
    }
    z_stream stream{};
    // Negative window bits make zlib read raw deflate with no zlib header, since skipHeader
    // already stepped over the gzip header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(bytes + start);
    stream.avail_in = static_cast<uInt>(length - start);
    unsigned char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - stream.avail_out;
        // Checked before appending, so out never grows past maxSize. The loop then ends with a
        // status that fails the check below.
        if (out.size() + produced > maxSize) {
            status = Z_MEM_ERROR;
            break;
        }
        out.append(reinterpret_cast<const char*>(chunk), produced);
    }
    // avail_in counts down from length - start, so this total includes the header, and the trailer
    // starts at bytes + consumed.
    const size_t consumed = length - stream.avail_in;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || length - consumed < kTrailerSize) {
        out.clear();
        return false;
    }
    const uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    // The trailer's second word is the length modulo 2^32, so out.size() is cut to 32 bits before
    // comparing.
    if (readLittleEndian32(bytes + consumed) != crc ||
        readLittleEndian32(bytes + consumed + 4) != static_cast<uint32_t>(out.size())) {
        out.clear();
        return false;
    }
    return true;
}
