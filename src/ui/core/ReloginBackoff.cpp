/*
 * Rate-limits reactions to connection-status reports. A report counts only once the current
 * interval has passed since the last counted one, and counted reports within kQuietSeconds of each
 * other raise the interval by kStepSeconds, up to kLongestIntervalSeconds.
 */
#include "ui/core/ReloginBackoff.h"

#include <algorithm>

std::optional<uint32_t> ReloginBackoff::OnConnectionStatus() {
    const uint64_t now = _clock.NowMs();
    if (_lastAcceptedMs) {
        const uint64_t elapsed = now - *_lastAcceptedMs;
        if (elapsed < uint64_t{_intervalSeconds} * 1000)
            return std::nullopt;
        // A gap longer than kQuietSeconds starts over at kFirstIntervalSeconds.
        _intervalSeconds = elapsed <= kQuietSeconds * 1000
                               ? std::min(_intervalSeconds + kStepSeconds, kLongestIntervalSeconds)
                               : kFirstIntervalSeconds;
    } else {
        _intervalSeconds = kFirstIntervalSeconds;
    }
    _lastAcceptedMs = now;
    return _intervalSeconds;
}

void ReloginBackoff::Reset() {
    _lastAcceptedMs.reset();
    _intervalSeconds = kFirstIntervalSeconds;
}
