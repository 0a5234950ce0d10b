// Result codes, connection states, transport types and settings that every
// piece of the Spp transport and its callers share.
#pragma once

#include <cstdint>

enum SppResult : int {
    SPP_OK = 0,
    SPP_ERROR_IO = 10,
    SPP_ERROR_NOT_CONNECTED = 20,
    SPP_ERROR_TIMEOUT = 21,
    SPP_ERROR_NO_STREAM = 30,
    SPP_ERROR_NULL_BUFFER = 31,
    SPP_ERROR_STALLED = 32, // only inside the UDP streams: no acknowledgement progress
    SPP_ERROR_NO_STREAM_ID = 40,
    SPP_ERROR_NO_PACKET = 41,
    SPP_EOS = 50,
    SPP_ERROR_ALREADY_CONNECTED = 60,
    SPP_ERROR_BAD_FRAME = 70,
    SPP_ERROR_INVALID_PACKET = 1010, // only inside the UDP reader
    SPP_ERROR_THREAD_START = 1020,
    SPP_ERROR_TRAVERSAL_NOT_SUPPORTED = 1030,
};

enum SppConnectionState : int {
    NOT_CONNECTED = 0,
    CONNECTED = 1,
    DEAD = 2,
    CLOSED = 3,
};

// How the rendezvous asks a connection to reach its peer.
enum SppTraversalBehavior : int {
    CONNECT_NAT_UNSUPPORTED = -1,
    CONNECT_DIRECT = 1,
    CONNECT_MULTIPLE = 2,
    CONNECT_TO_TURNSERVER = 3,
};

namespace Spp {
enum TransportType : int {
    UNDEFINED_TRANSPORT = 0,
    UDP_TRANSPORT = 1,
    TCP_TRANSPORT = 2,
};
} // namespace Spp

inline constexpr int SPP_MAX_STREAM_ID = 255;

// The transport settings. The manager fills them once, before any
// connection exists; connections and streams read them without a lock.
struct SppConfig {
    int _maxUnackedPacketsOut = 32;
    int _maxPendingPacketsIn = 256;
    double _minRetransmitTimeout = 0.5;
    double _maxRetransmitTimeout = 5.0;
    double _retransmitTimeoutFactor = 1.3;
    int _retransmitCheckIntervalMs = 25;
    int _ackIntervalMs = 25;
    int _connectionTimeoutMs = 15000;
    int _statsIntervalMs = 60000;
    // Socket buffers asked for (each way); the kernel grants at most its
    // limit (rmem_max, wmem_max) and reports what it granted.
    int _socketBufferBytes = 4 * 1024 * 1024;
};
