// What a UDP stream needs of its connection and its process: whether the
// connection is still usable, a way to wake the writer, and the shared
// settings and packet pools. Kept small so the stream engine runs without
// sockets, threads or clocks in tests.
#pragma once

#include <cstdint>

#include "transport/AllocationPool.h"
#include "transport/SppTypes.h"
#include "transport/SppUdpPacket.h"

using PacketInPool = AllocationPool<UdpPacketIn>;
using PacketOutPool = AllocationPool<UdpPacketOut>;

// Settings and pools; they belong to the manager, which outlives every
// connection and stream that points at them.
struct SppUdpResources {
    const SppConfig* _config = nullptr;
    PacketInPool* _packetInPool = nullptr;
    PacketOutPool* _packetOutPool = nullptr;
};

class UdpStreamHost {
public:
    virtual ~UdpStreamHost() = default;
    // True once the connection is DEAD or CLOSED.
    virtual bool IsClosed() = 0;
    // `count` new DATA packets were queued for the writer.
    virtual void OnPacketsQueued(int count) = 0;
    // The millisecond tick (see SppTick.h) that stream time limits use.
    virtual uint32_t NowTick() = 0;
};
