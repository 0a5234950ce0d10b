#include "transcode/Mp3Input.h"

#include <cstring>
#include <mutex>

#include "foundation/TpnLog.h"
#include "transcode/LameSetup.h"

namespace {

constexpr size_t kReadPiece = 1024;

// LAME 3.100's public decode calls pass every decoder's output through one
// static buffer of the library: two decoders working at once would mix
// their frames. Decoding is therefore serialised; it is a small part of the
// work next to encoding.
std::mutex decodeMutex;
constexpr size_t kHeaderFeed = 100;

TPN_PRINTF_FORMAT(1, 0) void decoderTextHook(const char* format, va_list args) { tpn_log_vmessage(TPN_DEBUG, __FILE__, __LINE__, format, args); }

bool readBytes(FILE* file, unsigned char* target, size_t count) { return fread(target, 1, count, file) == count; }

// Drops the first byte and reads one more until the four bytes are a frame
// header; false at the end of the file.
bool syncToHeader(FILE* file, unsigned char* bytes) {
    while (!isMp3FrameHeader(bytes)) {
        std::memmove(bytes, bytes + 1, 3);
        if (!readBytes(file, bytes + 3, 1))
            return false;
    }
    return true;
}

// Forward skips only: a negative length in a header would have the reader
// go back over bytes it has already read.
bool skipForward(FILE* file, long count) { return count <= 0 || fseek(file, count, SEEK_CUR) == 0; }

} // namespace

bool Mp3Decoder::Restart() {
    End();
    encoderDelay = -1;
    encoderPadding = -1;
    startLameTables();
    _handle = hip_decode_init();
    if (!_handle)
        return false;
    hip_set_errorf(_handle, decoderTextHook);
    hip_set_msgf(_handle, decoderTextHook);
    hip_set_debugf(_handle, decoderTextHook);
    return true;
}

void Mp3Decoder::End() {
    if (_handle)
        hip_decode_exit(_handle);
    _handle = nullptr;
}

bool isMp3FrameHeader(const unsigned char* b) {
    return b[0] == 0xFF && b[1] >= 0xE0 && (b[1] & 0x18) != 0x08 && (b[1] & 0x06) == 0x02 && b[2] < 0xF0 &&
           (b[2] & 0x0C) != 0x0C && (b[3] & 0x03) != 0x02;
}

int decode_initfile(FILE* file, Mp3Decoder& decoder, mp3data_struct& info) {
    int16_t left[kMp3MaxFrameSamples];
    int16_t right[kMp3MaxFrameSamples];
    unsigned char bytes[kHeaderFeed];
    // A false sync starts the search again from where it stopped: a loop,
    // not a recursion, so that a file of false syncs cannot exhaust the stack.
    for (;;) {
        std::memset(&info, 0, sizeof info);
        if (!decoder.Restart())
            return -1;
        if (!readBytes(file, bytes, 4))
            return -1;
        if (std::memcmp(bytes, "ID3", 3) == 0) {
            if (!readBytes(file, bytes, 6))
                return -1;
            const long size = (long(bytes[2] & 0x7F) << 21) | (long(bytes[3] & 0x7F) << 14) |
                              (long(bytes[4] & 0x7F) << 7) | long(bytes[5] & 0x7F);
            if (!skipForward(file, size) || !readBytes(file, bytes, 4))
                return -1;
        }
        if (std::memcmp(bytes, "AiD\1", 4) == 0) {
            if (!readBytes(file, bytes, 2))
                return -1;
            const long length = long(bytes[0]) | (long(bytes[1]) << 8);
            if (!skipForward(file, length - 6) || !readBytes(file, bytes, 4))
                return -1;
        }
        if (!syncToHeader(file, bytes))
            return -1;
        const bool freeFormat = (bytes[2] & 0xF0) == 0;
        if (mp3DecodeBuffer(left, right, decoder, bytes, 4, info) == -1)
            return -1;
        while (!info.header_parsed) {
            if (!readBytes(file, bytes, kHeaderFeed))
                return -1;
            if (mp3DecodeBuffer(left, right, decoder, bytes, kHeaderFeed, info) == -1)
                return -1;
        }
        if (info.bitrate == 0 && !freeFormat)
            continue;
        if (info.totalframes < 1)
            info.nsamp = 0xFFFFFFFFul;
        return 0;
    }
}

int mp3DecodeBuffer(int16_t* left, int16_t* right, Mp3Decoder& decoder, unsigned char* bytes, size_t length,
                    mp3data_struct& info) {
    info.header_parsed = 0;
    if (!decoder.Handle())
        return -1;
    int result;
    {
        std::lock_guard<std::mutex> lock(decodeMutex);
        result = hip_decode1_headersB(decoder.Handle(), bytes, length, left, right, &info, &decoder.encoderDelay,
                                      &decoder.encoderPadding);
    }
    if (result > 0 && info.stereo != 1 && info.stereo != 2) {
        TPN_ASSERT(0);
        return -1;
    }
    return result < -1 ? -1 : result;
}

int mp3DecodeFromFile(Mp3Decoder& decoder, int16_t* left, FILE* file, int16_t* right, mp3data_struct& info) {
    unsigned char piece[kReadPiece];
    int result = mp3DecodeBuffer(left, right, decoder, piece, 0, info);
    if (result != 0)
        return result;
    for (;;) {
        const size_t length = fread(piece, 1, sizeof piece, file);
        if (length == 0) {
            result = mp3DecodeBuffer(left, right, decoder, piece, 0, info);
            if (result > 0)
                return result;
            decoder.End();
            return -1;
        }
        result = mp3DecodeBuffer(left, right, decoder, piece, length, info);
        if (result == -1) {
            decoder.End();
            return -1;
        }
        if (result > 0)
            return result;
    }
}

uint64_t mp3StartOffset(uint64_t length, int fraction) {
    return static_cast<uint64_t>(static_cast<double>(length) * fraction / 32767.0);
}

bool mp3SeekToStart(FILE* file, int fraction) {
    if (fseek(file, 0, SEEK_END) != 0)
        return false;
    const long length = ftell(file);
    if (length < 0 || fseek(file, static_cast<long>(mp3StartOffset(static_cast<uint64_t>(length), fraction)), SEEK_SET) != 0)
        return false;
    unsigned char bytes[4];
    return readBytes(file, bytes, 4) && syncToHeader(file, bytes);
}
