/*
 * Collects acknowledgement records for received packets and packs them, four bytes each, into one
 * ACK packet. Each record holds the stream id, the retransmit counter and then the packet number,
 * high byte first.
 */
#include "transport/SppAckQueue.h"

#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"

bool SppAckQueue::AckRecord::IsValid() const {
    return _streamId >= 0 && _streamId <= SPP_MAX_STREAM_ID && _packetNumber >= 0 &&
           _packetNumber <= SPP_MAX_PACKET_INDEX && _retransmitCounter >= 0;
}

void SppAckQueue::Queue(int streamId, int packetNumber, int retransmitCounter) {
    const AckRecord record{streamId, packetNumber, retransmitCounter};
    TPN_ASSERT(record.IsValid());
    if (!record.IsValid())
        return;
    // Duplicates match on stream and packet only, so a repeat with a different retransmit counter
    // keeps the first record's counter.
    for (const AckRecord& queued : _pendingAcks) {
        if (queued._streamId == streamId && queued._packetNumber == packetNumber)
            return;
    }
    if (Size() >= MAX_RECORDS)
        return;
    _pendingAcks.push_back(record);
}

bool SppAckQueue::TakeAckPacket(SppUdpPacket& packet) {
    if (_pendingAcks.empty())
        return false;
    unsigned char payload[SPP_MAX_PAYLOAD_SIZE];
    unsigned char* p = payload;
    // At most MAX_RECORDS records are held, so 4 bytes each stays within SPP_MAX_PAYLOAD_SIZE.
    // Stream id and counter keep only their low byte.
    for (const AckRecord& record : _pendingAcks) {
        *p++ = static_cast<unsigned char>(record._streamId);
        *p++ = static_cast<unsigned char>(record._retransmitCounter);
        *p++ = static_cast<unsigned char>(record._packetNumber >> 8);
        *p++ = static_cast<unsigned char>(record._packetNumber);
    }
    const int payloadSize = static_cast<int>(p - payload);
    TPN_ASSERT(payloadSize <= SPP_MAX_PAYLOAD_SIZE);
    packet.Init(PACKET_TYPE_ACK, payloadSize, payload);
    _pendingAcks.clear();
    return true;
}
