#include "transport/SppPacer.h"

#include <algorithm>

namespace {
// What one datagram costs a receive buffer besides its bytes (the kernel's
// socket buffer and packet bookkeeping), rounded up.
constexpr int DATAGRAM_OVERHEAD_BYTES = 1024;
// Bursts are kept to half the buffer: the peer's reader may be busy with the
// previous one, and its own traffic shares the buffer.
constexpr int BUFFER_SHARE_DIVISOR = 2;
// However small the buffer, a few datagrams always go.
constexpr int MIN_BURST_DATAGRAMS = 4;
} // namespace

SppPacer::SppPacer(int burstBytes) : _burstBytes(burstBytes), _available(burstBytes) {}

bool SppPacer::TryTake(int bytes, uint32_t nowTick) {
    if (!_started) {
        _started = true;
        _lastTick = nowTick;
    }
    const uint32_t elapsed = nowTick - _lastTick;
    if (elapsed > 0) {
        _available = std::min<int64_t>(_burstBytes, _available + static_cast<int64_t>(elapsed) * _burstBytes);
        _lastTick = nowTick;
    }
    if (_available < bytes)
        return false;
    _available -= bytes;
    return true;
}

int SppPacer::BurstFor(int bufferBytes, int datagramBytes) {
    const int perDatagram = datagramBytes + DATAGRAM_OVERHEAD_BYTES;
    const int datagrams = std::max(MIN_BURST_DATAGRAMS, bufferBytes / BUFFER_SHARE_DIVISOR / perDatagram);
    return datagrams * datagramBytes;
}
