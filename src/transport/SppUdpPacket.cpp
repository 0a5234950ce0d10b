/*
 * Builds, checksums and checks Spp datagrams, each held in one fixed buffer, and records when each
 * transmission of an outgoing DATA packet left. Init lays down signature, version and type and
 * clears the rest of the header, setters fill the fields, and WriteChecksum seals the header. On
 * receipt, CheckReceived tests the lengths before IsValid recomputes that checksum. UdpPacketOut
 * brackets each send with StampTransmission and, if the send fails, UndoStamp.
 */
#include "transport/SppUdpPacket.h"

#include <cstring>

#include "transport/SppTick.h"
#include "transport/SppTypes.h"

namespace {

constexpr int CHECKSUM_OFFSET = 10;

// Runs each byte through a 16-bit register one bit at a time, least significant bit first,
// starting from all ones; the checksum is the complement of the final register.
uint16_t crc16X25(const unsigned char* bytes, int count) {
    uint16_t reg = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        unsigned value = bytes[i];
        for (int bit = 0; bit < 8; ++bit, value >>= 1) {
            reg ^= value & 1;
            reg = (reg & 1) ? static_cast<uint16_t>((reg >> 1) ^ 0x8408) : static_cast<uint16_t>(reg >> 1);
        }
    }
    return static_cast<uint16_t>(~reg);
}

} // namespace

SppUdpPacket::SppUdpPacket() : _datagram{} {
    Init(PACKET_TYPE_DATA, 0, nullptr);
}

void SppUdpPacket::Init(int packetType, int payloadSize, const void* payloadBuffer) {
    TPN_ASSERT((packetType & 0xff) == packetType);
    TPN_ASSERT(payloadSize <= SPP_MAX_PAYLOAD_SIZE);
    TPN_ASSERT(0 == payloadSize || payloadBuffer != NULL);
    _datagram[0] = SPP_PROTOCOL_SIGNATURE;
    _datagram[1] = SPP_PROTOCOL_VERSION;
    _datagram[2] = static_cast<uint8_t>(packetType);
    // Clears bytes 3 to 11, so a reused packet keeps no flags, number, stream, counter, payload
    // size or old checksum.
    std::memset(_datagram + 3, 0, SPP_HEADER_SIZE - 3);
    // With no payload, a null buffer or an oversize count, nothing is copied and the payload size
    // field stays zero from the clearing above.
    if (payloadSize > 0 && payloadBuffer != nullptr && payloadSize <= SPP_MAX_PAYLOAD_SIZE) {
        std::memcpy(GetPayload(), payloadBuffer, payloadSize);
        SetUint16(8, payloadSize);
    }
}

void SppUdpPacket::SetPacketNumber(int packetNumber) {
    TPN_ASSERT(packetNumber >= 0 && packetNumber <= SPP_MAX_PACKET_INDEX);
    SetUint16(4, packetNumber);
}

void SppUdpPacket::SetStreamId(int streamId) {
    TPN_ASSERT(streamId >= 0 && streamId <= SPP_MAX_STREAM_ID);
    _datagram[6] = static_cast<uint8_t>(streamId);
}

// Big-endian, high byte first: 1428 is stored as 0x05 then 0x94, and bits above 16 are dropped.
void SppUdpPacket::SetUint16(int offset, int value) {
    _datagram[offset] = static_cast<uint8_t>(value >> 8);
    _datagram[offset + 1] = static_cast<uint8_t>(value);
}

uint16_t SppUdpPacket::ComputeChecksum() const {
    unsigned char header[SPP_HEADER_SIZE];
    // Works on a copy with the checksum field zeroed, so the result is the same whether the field
    // is still empty (writing) or already filled (checking).
    std::memcpy(header, _datagram, SPP_HEADER_SIZE);
    header[CHECKSUM_OFFSET] = 0;
    header[CHECKSUM_OFFSET + 1] = 0;
    return crc16X25(header, SPP_HEADER_SIZE);
}

void SppUdpPacket::WriteChecksum() {
    SetUint16(CHECKSUM_OFFSET, ComputeChecksum());
}

bool SppUdpPacket::IsValid(SppLogLimiter* limiter) const {
    const uint32_t now = limiter != nullptr ? SppTickCount() : 0;
    if (GetSignature() != SPP_PROTOCOL_SIGNATURE) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpPacket: unknown packet signature - '%x'.\n", GetSignature());
        return false;
    }
    if (GetVersion() != SPP_PROTOCOL_VERSION) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpPacket: protocol version mismatch\n");
        return false;
    }
    if (GetPayloadSize() > SPP_MAX_PAYLOAD_SIZE) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpPacket: payload size of %d is larger than max", GetPayloadSize());
        return false;
    }
    if (GetChecksum() != ComputeChecksum()) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpPacket: invalid checksum.\n");
        return false;
    }
    // The field holds 16 bits, so a header with a good checksum can still carry numbers up to
    // 65535; those past 1023 are refused here.
    if (GetPacketNumber() > SPP_MAX_PACKET_INDEX) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpPacket: packet number %d is not valid", GetPacketNumber());
        return false;
    }
    return true;
}

bool SppUdpPacket::CheckReceived(int sock, int receivedSize, SppLogLimiter* limiter) const {
    const uint32_t now = limiter != nullptr ? SppTickCount() : 0;
    if (receivedSize < SPP_HEADER_SIZE) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpConnection::readPacket(sock=%d): packet size is too small.", sock);
        return false;
    }
    // The payload size must account for every byte read: a 112-byte datagram passes only with a
    // payload size of 100, so a cut or padded datagram is refused before IsValid.
    if (receivedSize != GetDatagramSize()) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpConnection::readPacket(sock=%d): payload size of %d is not matching read size of %d",
                sock, GetPayloadSize(), receivedSize);
        return false;
    }
    if (!IsValid(limiter)) {
        SPP_LOG_LIMITED(limiter, now, TPN_WARNING, "SppUdpConnection::readPacket(sock=%d): INVALID PACKET", sock);
        return false;
    }
    return true;
}

UdpPacketOut::UdpPacketOut() = default;

void UdpPacketOut::InitData(int bufferSize, int streamId, const void* buffer) {
    TPN_ASSERT(bufferSize <= SPP_MAX_PAYLOAD_SIZE);
    Init(PACKET_TYPE_DATA, bufferSize, buffer);
    TPN_ASSERT(GetRetransmitCounter() == 0);
    // Clearing the send times keeps an acknowledgement from being matched against a time left over
    // from the packet's earlier use.
    _neverSent = true;
    std::memset(_timeStamps, 0, sizeof _timeStamps);
    SetStreamId(streamId);
    SetPacketNumber(0);
}

// The first send keeps counter 0, and each later send advances it modulo 64 and overwrites that
// slot: 5 becomes 6, and 63 wraps to 0. The prior counter, flag and slot are saved first for
// UndoStamp.
void UdpPacketOut::StampTransmission(uint32_t nowTick) {
    _savedCounter = GetRetransmitCounter();
    _savedNeverSent = _neverSent;
    _savedTimeStamp = _timeStamps[_savedCounter];
    if (_neverSent) {
        TPN_ASSERT(0 == GetRetransmitCounter());
        TPN_ASSERT(0 == _timeStamps[GetRetransmitCounter()]);
    } else {
        SetRetransmitCounter((GetRetransmitCounter() + 1) % TIME_STAMP_COUNT);
    }
    _timeStamps[GetRetransmitCounter()] = nowTick;
    _neverSent = false;
}

// Restores only what the latest StampTransmission saved, so it undoes one stamp, not a series of
// them.
void UdpPacketOut::UndoStamp() {
    SetRetransmitCounter(_savedCounter);
    _neverSent = _savedNeverSent;
    _timeStamps[_savedCounter] = _savedTimeStamp;
}
