// Spreads the writer's datagrams so that a burst fits the peer's socket
// receive buffer: on loopback or a fast link a whole pass of windows (32
// packets per stream) arrives at once, and what the buffer cannot hold the
// kernel drops. A token bucket in bytes, refilled by the millisecond tick it
// is given.
#pragma once

#include <cstdint>

class SppPacer {
public:
    // `burstBytes` may go out at once; as much again each millisecond.
    explicit SppPacer(int burstBytes);

    // True, and the bytes spent, when `bytes` may go out at `nowTick`.
    bool TryTake(int bytes, uint32_t nowTick);

    // The burst that fits a receive buffer of `bufferBytes` (as the kernel
    // reports it, bookkeeping included) holding datagrams of `datagramBytes`.
    static int BurstFor(int bufferBytes, int datagramBytes);

private:
    const int _burstBytes;
    int64_t _available;
    uint32_t _lastTick = 0;
    bool _started = false;
};
