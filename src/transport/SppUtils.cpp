/*
 * Frames data on an SppConnection stream. A sized buffer is a 4-byte big-endian length followed by
 * that many bytes. A file segment is a big-endian size and offset followed by exactly size file
 * bytes, XOR-masked with a session key. Every read goes through ReadExactly, so a reader either
 * fills its whole buffer or returns the first error, and writer and reader must use the same
 * framing in the same order.
 */
#include "transport/SppUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "foundation/TpnLog.h"
#include "transport/SppBigEndian.h"
#include "transport/SppTypes.h"

namespace SppUtils {

namespace {
// Pieces of at most 32768 bytes are read from a file and sent at a time.
constexpr int SIZE_FIELD = 4;
constexpr int SEGMENT_HEADER_SIZE = 8;
constexpr uint32_t FILE_CHUNK = 0x8000;

// On failure *length is not written, so callers return before using it.
[[nodiscard]] int ReadLength(SppConnection* connection, int streamId, uint32_t* length, int timeoutMs) {
    unsigned char field[SIZE_FIELD];
    const int result = ReadExactly(connection, streamId, field, SIZE_FIELD, timeoutMs);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::ReadSize() failed with error %d", result);
        return result;
    }
    *length = getBigEndian32(field);
    return SPP_OK;
}
} // namespace

// The key byte is chosen by absolute position modulo SESSION_KEY_SIZE, so the mask does not depend
// on how the bytes are split across calls; masking again at the same position restores them.
void MaskSegmentBytes(const unsigned char* key, uint32_t position, unsigned char* bytes, int size) {
    for (int i = 0; i < size; ++i)
        bytes[i] ^= key[(position + static_cast<uint32_t>(i)) % SESSION_KEY_SIZE];
}

// A Recv may return fewer bytes than asked, so Recv is called again for the rest. timeoutMs
// applies to each call, so the whole read can take longer. A size of 0 returns SPP_OK without
// calling Recv.
int ReadExactly(SppConnection* connection, int streamId, void* buffer, int size, int timeoutMs) {
    const int bufferSize = size;
    int totalRecvSize = 0;
    while (totalRecvSize < bufferSize) {
        int recvSize = 0;
        const int result = connection->Recv(streamId, static_cast<unsigned char*>(buffer) + totalRecvSize,
                                            bufferSize - totalRecvSize, &recvSize, timeoutMs);
        if (result != SPP_OK) {
            TPN_LOG(TPN_ERROR, "SppUtils::ReadExactly() FAILED - SPP::recv( buffer chunk ) failed with error %d",
                    result);
            return result;
        }
        TPN_ASSERT(recvSize > 0);
        totalRecvSize += recvSize;
    }
    TPN_ASSERT(totalRecvSize == bufferSize);
    return SPP_OK;
}

int WriteSizeAndOffset(SppConnection* connection, int streamId, uint32_t size, uint32_t offset) {
    unsigned char header[SEGMENT_HEADER_SIZE];
    // Size 65536 and offset 0 go out in one Send as 00 01 00 00 00 00 00 00.
    putBigEndian32(header, size);
    putBigEndian32(header + 4, offset);
    const int result = connection->Send(streamId, header, SEGMENT_HEADER_SIZE);
    if (result != SPP_OK)
        TPN_LOG(TPN_ERROR, "SppUtils::WriteSizeAndOffset() failed with error %d", result);
    return result;
}

int ReadSizeAndOffset(SppConnection* connection, int streamId, uint32_t* size, uint32_t* offset, int timeoutMs) {
    unsigned char header[SEGMENT_HEADER_SIZE];
    const int result = ReadExactly(connection, streamId, header, SEGMENT_HEADER_SIZE, timeoutMs);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::ReadSizeAndOffset() failed with error %d", result);
        return result;
    }
    *size = getBigEndian32(header);
    *offset = getBigEndian32(header + 4);
    return SPP_OK;
}

int WriteSizedBuffer(SppConnection* connection, int streamId, const void* buffer, uint32_t length) {
    unsigned char field[SIZE_FIELD];
    putBigEndian32(field, length);
    // The payload is sent only after the prefix succeeded and only when length is non-zero, so an
    // empty buffer is just four zero bytes.
    int result = connection->Send(streamId, field, SIZE_FIELD);
    if (result != SPP_OK)
        TPN_LOG(TPN_ERROR, "SppUtils::WriteSize() failed with error %d", result);
    else if (length > 0)
        result = connection->Send(streamId, buffer, static_cast<int>(length));
    if (result != SPP_OK)
        TPN_LOG(TPN_ERROR, "SppUtils::WriteSizedBuffer() failed with error %d", result);
    return result;
}

int ReadSizedBuffer(SppConnection* connection, int streamId, void* buffer, int* length) {
    *length = 0;
    uint32_t size = 0;
    int result = ReadLength(connection, streamId, &size, -1);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::ReadSizedBuffer() failed with error %d", result);
        return result;
    }
    // Only MAX_FIXED_SIZED_BUFFER bounds the read, so the caller's buffer must hold that many
    // bytes; a larger size returns without reading the payload.
    if (size > MAX_FIXED_SIZED_BUFFER) {
        TPN_ASSERT(false);
        TPN_LOG(TPN_ERROR, "SppUtils::ReadSizedBuffer - FAILED BECAUSE SIZED BUFFER CANNOT FIT IN READ BUFFER");
        return SPP_ERROR_IO;
    }
    result = ReadExactly(connection, streamId, buffer, static_cast<int>(size), -1);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::ReadSizedBuffer() failed with error %d", result);
        return result;
    }
    *length = static_cast<int>(size);
    if (size == 0)
        TPN_LOG(TPN_WARNING, "Reading empty buffer");
    return SPP_OK;
}

// The caller owns the array returned in *buffer and frees it with delete[]. On zero size or on any
// failure *buffer stays null. One byte more than size is allocated and left unwritten here: size 5
// gives a 6-byte array, 5 bytes read and *length 5.
int AllocAndReadSizedBuffer(SppConnection* connection, int streamId, unsigned char** buffer, int* length,
                            int timeoutMs) {
    *buffer = nullptr;
    *length = 0;
    uint32_t size = 0;
    int result = ReadLength(connection, streamId, &size, timeoutMs);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::AllocAndReadSizedBuffer() failed with error %d", result);
        return result;
    }
    if (size > MAX_ALLOCATED_SIZED_BUFFER) {
        TPN_LOG(TPN_ERROR, "SppUtils::AllocAndReadSizedBuffer(): blocked unexpectedly large buffer (%d bytes) allocation",
                static_cast<int>(size));
        TPN_ASSERT(false);
        return SPP_ERROR_IO;
    }
    if (size == 0)
        return SPP_OK;
    // nothrow makes a failed allocation return SPP_ERROR_IO instead of throwing.
    std::unique_ptr<unsigned char[]> allocation(new (std::nothrow) unsigned char[size + 1]);
    if (!allocation) {
        TPN_LOG(TPN_ERROR, "SppUtils::AllocAndReadSizedBuffer() failed to allocated %d", static_cast<int>(size + 1));
        return SPP_ERROR_IO;
    }
    result = ReadExactly(connection, streamId, allocation.get(), static_cast<int>(size), timeoutMs);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::AllocAndReadSizedBuffer() failed with error %d", result);
        return result;
    }
    *buffer = allocation.release();
    *length = static_cast<int>(size);
    return SPP_OK;
}

// *written is set only on success.
int WriteSizedBufferFromFileDescriptor(SppConnection* connection, int streamId, int fileDesc,
                                       const unsigned char* key, uint32_t offset, uint32_t length,
                                       uint32_t* written) {
    TPN_ASSERT(fileDesc >= 0);
    if (fileDesc < 0)
        return SPP_ERROR_IO;
    int result = WriteSizeAndOffset(connection, streamId, length, offset);
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUtils::WriteSizedBufferFromFileDescriptor(sid=%d): FAILED to write block size with error %d",
                streamId, result);
        return result;
    }
    // Length 70000 is sent as 32768, 32768 and 4464 bytes; length 0 sends the header alone.
    auto chunk = std::make_unique<unsigned char[]>(std::min(length, FILE_CHUNK));
    uint32_t sent = 0;
    // Only the announced bytes: more would run into whatever the peer reads
    // after this segment.
    while (sent < length) {
        const uint32_t wanted = std::min(length - sent, FILE_CHUNK);
        // pread leaves the descriptor's file position alone. After a short read the next pass
        // continues from offset + sent, so the mask position stays aligned, and an interrupted
        // read is retried.
        const ssize_t n = pread(fileDesc, chunk.get(), wanted, static_cast<off_t>(offset) + sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            TPN_LOG(TPN_ERROR, "SppUtils::WriteSizedBufferFromFileDescriptor(sid=%d): read(file) failed", streamId);
            return SPP_ERROR_IO;
        }
        if (n == 0)
            break;
        MaskSegmentBytes(key, offset + sent, chunk.get(), static_cast<int>(n));
        result = connection->Send(streamId, chunk.get(), static_cast<int>(n));
        if (result != SPP_OK) {
            TPN_LOG(TPN_ERROR, "SppUtils::WriteSizedBufferFromFileDescriptor(sid=%d): SPP::send() failed with error %d",
                    streamId, result);
            return result;
        }
        sent += static_cast<uint32_t>(n);
    }
    // This is reached only when the file ended early, after the header has already announced
    // length bytes.
    if (sent != length) {
        TPN_LOG(TPN_ERROR, "SppUtils::WriteSizedBufferFromFileDescriptor(sid=%d): SPP::send() - file size changed unexpectedly",
                streamId);
        return SPP_ERROR_IO;
    }
    if (written != nullptr)
        *written = sent;
    return SPP_OK;
}

} // namespace SppUtils
