// The sending half of a UDP stream: cuts outgoing bytes into DATA packets,
// keeps at most `_maxUnackedPacketsOut` of them in the window until they are
// acknowledged, applies acknowledgements and picks what to retransmit.
//
// A packet number is never given out 256 (the peer's receive window) or more
// past the oldest unacknowledged one: the peer refuses packets beyond its
// window, and a late retransmission of a packet that far behind would land
// in a slot of newer data. Send and SendEos give up with SPP_ERROR_STALLED
// after `_connectionTimeoutMs` without acknowledgement progress (a peer that
// dropped the stream or stopped reading); the connection then aborts it.
//
// A lost packet is found two ways. Once a transmission sent after it is
// acknowledged and either three transmissions separate the two or 9/8 of
// the measured round trip has passed since it went out, it is sent again at
// once, at most once per round trip (a first resend that stays
// unacknowledged with nothing sent after it is sent once more after 9/8 of
// the round trip and the peer's acknowledgement interval). Otherwise (the tail of a burst, a silent peer) the
// retransmission time-out finds it, the oldest first; while the stream's
// first packet is unacknowledged, only that one.
//
// Send and SendEos run in API threads and block while the window is full;
// ReceiveAckRecord runs in the reader thread; GetNewPacket,
// GetPacketsToRetransmit and Transmit run in the writer thread. Nothing here
// reads a clock: the writer passes the tick count in.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "transport/CountingSemaphore.h"
#include "transport/SppRttEstimator.h"
#include "transport/UdpStreamHost.h"

class UdpStreamOut {
public:
    static constexpr int FIRST_PACKET_NUMBER = 10;
    using PacketSender = std::function<int(SppUdpPacket& packet)>;

    UdpStreamOut(UdpStreamHost& host, const SppUdpResources& resources, int streamId,
                 const std::atomic<bool>& isOpened, bool openFlagPending);
    ~UdpStreamOut();
    UdpStreamOut(const UdpStreamOut&) = delete;
    UdpStreamOut& operator=(const UdpStreamOut&) = delete;

    // Queues `size` bytes as one message; returns once the last packet is in
    // the window, not when it is acknowledged, or SPP_ERROR_STALLED.
    [[nodiscard]] int Send(const void* data, int size);

    // Notes an acknowledgement received at `receiveTick`; applied later by
    // the writer.
    void ReceiveAckRecord(int packetNumber, int retransmitCounter, uint32_t receiveTick);

    // The oldest never-sent packet of the window when the writer was told
    // about one; it stays in the window.
    UdpPacketOut* GetNewPacket();
    // Applies the queued acknowledgements, then returns, oldest first, the
    // packets later acknowledgements show lost, and the oldest packet that
    // was never sent or is overdue at `nowTick`.
    std::vector<UdpPacketOut*> GetPacketsToRetransmit(uint32_t nowTick);
    // Stamps and sends a packet handed out above, under the window mutex so
    // that a close cannot give it back to the pool meanwhile. 30 when it left
    // the window since; a failed send is undone and its code returned.
    [[nodiscard]] int Transmit(UdpPacketOut* packet, uint32_t nowTick, const PacketSender& send);

    // Graceful end: queues an empty DATA packet with END_OF_MESSAGE and EOS
    // and waits until the whole window is acknowledged, the stream closes,
    // the connection dies or acknowledgements stall (SPP_ERROR_STALLED).
    [[nodiscard]] int SendEos();

    // Gives every packet back and wakes the waiters; the stream is closed.
    void Clear();

    // True until the first DATA packet of a locally opened stream was made:
    // the peer does not know such a stream yet.
    bool IsUnknownToPeer() const;
    // Packets wait in the window: unsent, or sent and not acknowledged.
    bool HasPacketsInWindow() const;

    const SppRttEstimator& GetRttEstimator() const { return _rttEstimator; }
    uint64_t GetBytesQueued() const;
    uint64_t GetBytesAcknowledged() const;

private:
    struct AckRecord {
        int _packetNumber;
        int _retransmitCounter;
        uint32_t _receiveTick;
    };

    // Puts the packets in the window in order, waiting while it is full;
    // returns how many were queued before the stream closed or stalled.
    size_t Enqueue(std::unique_lock<std::mutex>& windowLock, const std::vector<UdpPacketOut*>& packets,
                   bool* stalled);
    // Room for one more packet: fewer than `_maxUnackedPacketsOut` in the
    // window, and the next number within the peer's receive window of the
    // oldest unacknowledged packet.
    bool HasRoom() const;
    // Waits on the window condition until `ready` or the stream stalls;
    // true when `ready`.
    template <class Ready>
    bool WaitUnlessStalled(std::unique_lock<std::mutex>& windowLock, Ready ready);
    void ApplyAcks();
    // Whether acknowledgements of transmissions sent after `packet` show it
    // lost, `sinceSentMs` after it last went out.
    bool IsShownLost(const UdpPacketOut* packet, uint32_t sinceSentMs) const;
    // Numbers a successful transmission of packet `packetNumber`, its
    // `first` or a resend.
    void RecordTransmission(int packetNumber, bool first);
    int ClosedResult();

    UdpStreamHost& _host;
    const SppConfig& _sppConfig;
    PacketOutPool* const _packetOutPool;
    const int _streamId;
    const std::atomic<bool>& _isOpened;
    SppRttEstimator _rttEstimator;

    mutable std::mutex _windowMutex;
    std::condition_variable _windowCondition;
    std::array<UdpPacketOut*, SPP_PACKET_NUMBER_COUNT> _packetOutArray{};
    int _nextPacketOut = FIRST_PACKET_NUMBER;
    std::list<UdpPacketOut*> _packetOutList;
    bool _openFlagPending;
    uint64_t _bytesQueued = 0;
    uint64_t _bytesAcknowledged = 0;
    // When the window last moved: an acknowledgement freed a packet, or a
    // packet went into an empty window.
    uint32_t _lastProgressTick = 0;
    // Transmissions numbered in the order they went out: the numbers of
    // each packet's first and latest one, by packet number, and the highest
    // acknowledged.
    uint64_t _transmissionCount = 0;
    std::array<uint64_t, SPP_PACKET_NUMBER_COUNT> _firstTransmissionNumbers{};
    std::array<uint64_t, SPP_PACKET_NUMBER_COUNT> _transmissionNumbers{};
    uint64_t _largestAcknowledgedTransmission = 0;

    std::mutex _ackMutex;
    std::vector<AckRecord> _ackRecords;

    CountingSemaphore _newPackets;
};
