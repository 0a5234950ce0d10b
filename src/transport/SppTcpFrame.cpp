/*
 * Builds, serialises and parses the 6-byte frame header and the WINDOW_UPDATE credit records at
 * fixed byte offsets, with multi-byte fields big-endian. Make fills a header for sending, Encode
 * writes it out, Decode reads one back, and IsValid is the only check on a decoded header.
 */
#include "transport/SppTcpFrame.h"

// Length counts the header too: a 4096-byte payload gives 6 + 4096 = 4102, the largest length
// IsValid accepts; the stream id keeps only its low 8 bits.
TpnFrameHeader TpnFrameHeader::Make(uint8_t frameType, uint8_t flags, int streamId, int payloadSize) {
    TpnFrameHeader header;
    header._length = static_cast<uint16_t>(FRAME_HEADER_SIZE + payloadSize);
    header._frameType = frameType;
    header._flags = flags;
    header._streamId = static_cast<uint8_t>(streamId);
    return header;
}

void TpnFrameHeader::Encode(unsigned char* bytes) const {
    // High byte first: a length of 4102 (0x1006) is written as 0x10 then 0x06.
    bytes[0] = static_cast<unsigned char>(_length >> 8);
    bytes[1] = static_cast<unsigned char>(_length);
    bytes[2] = _version;
    bytes[3] = _frameType;
    bytes[4] = _flags;
    bytes[5] = _streamId;
}

TpnFrameHeader TpnFrameHeader::Decode(const unsigned char* bytes) {
    TpnFrameHeader header;
    header._length = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    header._version = bytes[2];
    header._frameType = bytes[3];
    header._flags = bytes[4];
    header._streamId = bytes[5];
    return header;
}

bool TpnFrameHeader::IsValid() const {
    return _version == FRAME_VERSION && _length >= FRAME_HEADER_SIZE && _length <= FRAME_MAX_LENGTH;
}

// The increment is kept as four big-endian bytes, so the record can be copied to the wire as it
// is.
TpnFrameWindowUpdateEntry TpnFrameWindowUpdateEntry::Make(int streamId, uint32_t windowIncrement) {
    TpnFrameWindowUpdateEntry entry;
    entry._streamId = static_cast<uint8_t>(streamId);
    putBigEndian32(entry._windowIncrement, windowIncrement);
    return entry;
}

uint32_t TpnFrameWindowUpdateEntry::GetWindowIncrement() const {
    return getBigEndian32(_windowIncrement);
}
