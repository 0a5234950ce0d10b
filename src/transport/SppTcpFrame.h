// The frames of the TCP relay transport: a 6-byte header (big-endian length
// including the header, version, type, flags, stream id) and at most 4096
// bytes of payload. WINDOW_UPDATE frames carry 6-byte credit records.
//
// Pure encoding and decoding; the connection does the I/O.
#pragma once

#include <cstdint>

#include "transport/SppBigEndian.h"

inline constexpr int FRAME_HEADER_SIZE = 6;
inline constexpr int FRAME_MAX_PAYLOAD = 4096;
inline constexpr int FRAME_MAX_LENGTH = FRAME_HEADER_SIZE + FRAME_MAX_PAYLOAD;
inline constexpr int FRAME_VERSION = 1;
inline constexpr int FRAME_WINDOW_UPDATE_ENTRY_SIZE = 6;

enum TpnFrameType : uint8_t {
    FRAME_TYPE_DATA = 1,
    FRAME_TYPE_ABORT_STREAM = 2,
    FRAME_TYPE_WINDOW_UPDATE = 3,
};

// DATA frame flags; the values are those of the UDP transport's packets.
inline constexpr uint8_t FRAME_FLAG_EOS = 0x02;
inline constexpr uint8_t FRAME_FLAG_OPEN_STREAM = 0x04;

struct TpnFrameHeader {
    uint16_t _length = FRAME_HEADER_SIZE; // header and payload
    uint8_t _version = FRAME_VERSION;
    uint8_t _frameType = FRAME_TYPE_DATA;
    uint8_t _flags = 0;
    uint8_t _streamId = 0;

    static TpnFrameHeader Make(uint8_t frameType, uint8_t flags, int streamId, int payloadSize);
    void Encode(unsigned char* bytes) const;
    static TpnFrameHeader Decode(const unsigned char* bytes);
    // Version 1 and a length of 6..4102.
    bool IsValid() const;
    int GetPayloadSize() const { return _length - FRAME_HEADER_SIZE; }
};

// One credit record of a WINDOW_UPDATE payload, laid out as on the wire.
struct TpnFrameWindowUpdateEntry {
    uint8_t _streamId = 0;
    uint8_t _reserved = 0; // ignored when read
    uint8_t _windowIncrement[4] = {}; // big-endian

    static TpnFrameWindowUpdateEntry Make(int streamId, uint32_t windowIncrement);
    uint32_t GetWindowIncrement() const;
};
static_assert(sizeof(TpnFrameWindowUpdateEntry) == FRAME_WINDOW_UPDATE_ENTRY_SIZE);
