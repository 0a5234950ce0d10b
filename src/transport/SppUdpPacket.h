// One Spp datagram over UDP: a 12-byte header and up to 1428 payload bytes.
//
// Header (multi-byte fields big-endian):
//   0 signature 0xCE | 1 version 1 | 2 type | 3 flags (DATA only)
//   4..5 packet number (DATA, 0..1023) | 6 stream id | 7 retransmit counter
//   8..9 payload size | 10..11 checksum (CRC-16/X.25 over the header only)
// The checksum covers only the header so that checking costs the same for
// every datagram; the payload relies on the UDP checksum.
#pragma once

#include <cstdint>

#include "transport/SppLogLimiter.h"

inline constexpr int SPP_HEADER_SIZE = 12;
inline constexpr int SPP_MAX_PAYLOAD_SIZE = 1428;
inline constexpr int SPP_MAX_DATAGRAM_SIZE = SPP_HEADER_SIZE + SPP_MAX_PAYLOAD_SIZE;
inline constexpr int SPP_MAX_PACKET_INDEX = 1023;
inline constexpr int SPP_PACKET_NUMBER_COUNT = SPP_MAX_PACKET_INDEX + 1;
inline constexpr uint8_t SPP_PROTOCOL_SIGNATURE = 0xCE;
inline constexpr uint8_t SPP_PROTOCOL_VERSION = 1;
// Datagrams are received into more room than the largest valid one, so an
// oversize datagram is seen whole (and refused) instead of cut silently.
inline constexpr int SPP_RECEIVE_CAPACITY = 2048;

enum SppPacketType : uint8_t {
    PACKET_TYPE_ACK = 4,
    PACKET_TYPE_KEEP_ALIVE = 8,
    PACKET_TYPE_ABORT_STREAM = 10,
    PACKET_TYPE_ABORT_STREAM_ACK = 11,
    PACKET_TYPE_RDV_PING = 16,
    PACKET_TYPE_RDV_ACK = 17,
    PACKET_TYPE_DATA = 32,
};

enum SppPacketFlag : uint8_t {
    PACKET_FLAG_END_OF_MESSAGE = 0x01,
    PACKET_FLAG_EOS = 0x02,
    PACKET_FLAG_OPEN_STREAM = 0x04,
};

class SppUdpPacket {
public:
    // A new packet is an empty DATA packet header.
    SppUdpPacket();
    virtual ~SppUdpPacket() = default;

    // Sets the header to a packet of `packetType` with no flags, number,
    // stream or counter, and copies the payload when one is given.
    void Init(int packetType, int payloadSize, const void* payloadBuffer);

    uint8_t GetSignature() const { return _datagram[0]; }
    uint8_t GetVersion() const { return _datagram[1]; }
    uint8_t GetPacketType() const { return _datagram[2]; }
    uint8_t GetFlags() const { return _datagram[3]; }
    void SetFlags(uint8_t flags) { _datagram[3] = flags; }
    void AddFlags(uint8_t flags) { _datagram[3] |= flags; }
    bool HasFlag(uint8_t flag) const { return (_datagram[3] & flag) != 0; }
    int GetPacketNumber() const { return GetUint16(4); }
    void SetPacketNumber(int packetNumber);
    int GetStreamId() const { return _datagram[6]; }
    void SetStreamId(int streamId);
    int GetRetransmitCounter() const { return _datagram[7]; }
    int GetPayloadSize() const { return GetUint16(8); }
    int GetChecksum() const { return GetUint16(10); }
    int GetDatagramSize() const { return SPP_HEADER_SIZE + GetPayloadSize(); }

    const unsigned char* GetPayload() const { return _datagram + SPP_HEADER_SIZE; }
    unsigned char* GetPayload() { return _datagram + SPP_HEADER_SIZE; }
    const unsigned char* GetDatagram() const { return _datagram; }
    unsigned char* GetDatagram() { return _datagram; }

    // CRC-16/X.25 of the header with the checksum field taken as zero.
    uint16_t ComputeChecksum() const;
    // Stores the checksum of the current header; done right before sending.
    void WriteChecksum();

    // Header checks of a received datagram (signature, version, payload
    // size, checksum, packet number), each failure logged as a warning
    // (through `limiter` when given).
    bool IsValid(SppLogLimiter* limiter = nullptr) const;
    // Every check of a datagram of `receivedSize` bytes read from `sock`, in
    // order: size, size against the header, then IsValid.
    bool CheckReceived(int sock, int receivedSize, SppLogLimiter* limiter = nullptr) const;

protected:
    void SetRetransmitCounter(int counter) { _datagram[7] = static_cast<uint8_t>(counter); }

private:
    int GetUint16(int offset) const { return (_datagram[offset] << 8) | _datagram[offset + 1]; }
    void SetUint16(int offset, int value);

    unsigned char _datagram[SPP_RECEIVE_CAPACITY];
};

// A received packet, as the packet-in pool keeps it.
class UdpPacketIn : public SppUdpPacket {};

// A DATA packet on its way out, with the bookkeeping of its transmissions:
// one send time per retransmit counter, so that an acknowledgement echoing a
// counter measures the round trip of exactly that transmission.
class UdpPacketOut : public SppUdpPacket {
public:
    static constexpr int TIME_STAMP_COUNT = 64;

    UdpPacketOut();

    // Makes an unsent DATA packet of `bufferSize` bytes for `streamId`; the
    // stream gives it its number when it queues it.
    void InitData(int bufferSize, int streamId, const void* buffer);

    bool IsNeverSent() const { return _neverSent; }
    // Called right before each send, with the current millisecond tick.
    void StampTransmission(uint32_t nowTick);
    // Called when that send failed: the packet is as before the stamp.
    void UndoStamp();
    uint32_t GetTimeStamp(int counter) const { return _timeStamps[counter & (TIME_STAMP_COUNT - 1)]; }
    uint32_t GetLastTransmissionTime() const { return GetTimeStamp(GetRetransmitCounter()); }

private:
    bool _neverSent = true;
    uint32_t _timeStamps[TIME_STAMP_COUNT] = {};
    int _savedCounter = 0;
    bool _savedNeverSent = true;
    uint32_t _savedTimeStamp = 0;
};
