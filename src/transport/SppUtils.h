// The two units that peers put on an Spp stream, written and read through
// the SppConnection interface alone:
//
// - the sized buffer: a 4-byte big-endian length and that many bytes (every
//   XML request and answer travels as one);
// - the file segment: an 8-byte header (big-endian size, then big-endian
//   file offset) and that many data bytes, the byte at file position P
//   XORed with key byte P mod 32 of the connection's session key.
//
// The functions keep no state and run in the caller's thread; one stream
// must be read and written by one thread at a time for its units to stay
// whole. Results are the SppResult codes; every failure is logged.
#pragma once

#include <cstdint>

#include "transport/SppConnection.h"

namespace SppUtils {

// Largest sized buffer read into a caller's buffer (which must hold this
// many bytes) and into a new allocation.
inline constexpr uint32_t MAX_FIXED_SIZED_BUFFER = 0x3fff;
inline constexpr uint32_t MAX_ALLOCATED_SIZED_BUFFER = 0x100000;
// The size announced by a sender that does not know the length of what it
// sends; the stream's end ends the data.
inline constexpr uint32_t UNKNOWN_SEGMENT_SIZE = 104857600;
inline constexpr int SESSION_KEY_SIZE = 32;

// XORs `size` bytes that sit at file position `position` with the key.
// Masking and unmasking are the same operation.
void MaskSegmentBytes(const unsigned char* key, uint32_t position, unsigned char* bytes, int size);

// Reads exactly `size` bytes: 0, or the first failing Recv's code.
[[nodiscard]] int ReadExactly(SppConnection* connection, int streamId, void* buffer, int size, int timeoutMs);

[[nodiscard]] int WriteSizeAndOffset(SppConnection* connection, int streamId, uint32_t size, uint32_t offset);
// The outputs are written only when 0 is returned.
[[nodiscard]] int ReadSizeAndOffset(SppConnection* connection, int streamId, uint32_t* size, uint32_t* offset,
                                    int timeoutMs);

// Writers do not check the length.
[[nodiscard]] int WriteSizedBuffer(SppConnection* connection, int streamId, const void* buffer, uint32_t length);
// Into `buffer` of MAX_FIXED_SIZED_BUFFER bytes, waiting without limit. A
// longer buffer gives 10 with its body left on the stream, which is then
// unusable. `length` is 0 unless 0 is returned.
[[nodiscard]] int ReadSizedBuffer(SppConnection* connection, int streamId, void* buffer, int* length);
// Into a new[] allocation of length + 1 bytes (the spare byte is the
// caller's, e.g. for a terminating zero) that the caller deletes. Outputs
// are null and 0 unless 0 is returned with a non-zero length.
[[nodiscard]] int AllocAndReadSizedBuffer(SppConnection* connection, int streamId, unsigned char** buffer,
                                          int* length, int timeoutMs);

// Sends the file segment of `length` bytes at `offset` of the open file,
// read with pread (the descriptor's position is not used). Exactly `length`
// data bytes follow the header: a file that grew sends no more, one that
// shrank gives 10 (the stream then carries a short segment and must be
// given up). `written` (optional) receives the bytes sent on success.
[[nodiscard]] int WriteSizedBufferFromFileDescriptor(SppConnection* connection, int streamId, int fileDesc,
                                                     const unsigned char* key, uint32_t offset, uint32_t length,
                                                     uint32_t* written);

} // namespace SppUtils
