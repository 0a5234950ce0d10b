// The receiving half of a UDP stream: files DATA packets by packet number
// within the receive window and delivers their bytes in order, one message
// (the bytes of one Send of the peer) at most per Recv.
//
// AddPacket runs in the connection's reader thread, Recv in API threads,
// Clear in whichever thread closes the stream.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "transport/UdpStreamHost.h"

class UdpStreamIn {
public:
    static constexpr int FIRST_PACKET_NUMBER = 10;

    UdpStreamIn(UdpStreamHost& host, const SppUdpResources& resources, int streamId,
                const std::atomic<bool>& isOpened);
    ~UdpStreamIn();
    UdpStreamIn(const UdpStreamIn&) = delete;
    UdpStreamIn& operator=(const UdpStreamIn&) = delete;

    // Takes the packet (clearing the caller's pointer) or gives it back to
    // the pool. True when the packet is to be acknowledged: filed, a
    // duplicate, or one already delivered.
    bool AddPacket(UdpPacketIn*& packetIn);

    // Delivers up to `size` bytes; `timeoutMs` -1 waits without limit.
    [[nodiscard]] int Recv(int timeoutMs, void* buffer, int size, int* received);

    // Gives every filed packet back and wakes the waiters; the stream is
    // closed by then.
    void Clear();

    // More than a send window of packets were filed: the peer had our
    // acknowledgement of the stream's first packet and never sends it again,
    // so a first packet on this id now opens a new stream.
    bool HasMovedPastFirstWindow() const;

    uint64_t GetBytesDelivered() const;
    // The number of the next packet to deliver; after the end of stream,
    // one past the EOS packet.
    int GetNextPacketNumber() const;

private:
    // Logs that the stream is closed; 20 when the connection died, else 30.
    int ClosedResult();

    UdpStreamHost& _host;
    const SppConfig& _sppConfig;
    PacketInPool* const _packetInPool;
    const int _streamId;
    const std::atomic<bool>& _isOpened;

    mutable std::mutex _mutex;
    std::condition_variable _condition;
    std::array<UdpPacketIn*, SPP_PACKET_NUMBER_COUNT> _packetInArray{};
    int _packetInCount = 0;
    int64_t _packetsFiled = 0;
    int _nextPacketInToBeDelivered = FIRST_PACKET_NUMBER;
    int _offsetInNextPacketInToBeDelivered = 0;
    bool _eosReached = false;
    uint64_t _bytesDelivered = 0;
};

// Distance from packet number a to packet number b, modulo the numbering.
inline int SppPacketDistance(int a, int b) {
    return (b - a + SPP_PACKET_NUMBER_COUNT) % SPP_PACKET_NUMBER_COUNT;
}
