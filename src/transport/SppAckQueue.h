// The acknowledgements a UDP connection's reader owes its peer, sent
// together in one ACK packet per interval. Touched only by the reader thread
// (and by CloseConnection after the threads ended), so it has no lock.
#pragma once

#include <vector>

#include "transport/SppUdpPacket.h"

class SppAckQueue {
public:
    // Most records one ACK packet carries: 1428 / 4.
    static constexpr int MAX_RECORDS = SPP_MAX_PAYLOAD_SIZE / 4;

    // Queues a record unless the same packet is already queued or the queue
    // is full (the sender then retransmits and gets acknowledged later).
    void Queue(int streamId, int packetNumber, int retransmitCounter);
    // Makes `packet` the ACK of every queued record, in queue order, and
    // empties the queue; false when nothing was queued.
    bool TakeAckPacket(SppUdpPacket& packet);
    void Clear() { _pendingAcks.clear(); }
    int Size() const { return static_cast<int>(_pendingAcks.size()); }

private:
    struct AckRecord {
        int _streamId;
        int _packetNumber;
        int _retransmitCounter;
        bool IsValid() const;
    };

    std::vector<AckRecord> _pendingAcks;
};
