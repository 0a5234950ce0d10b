/*
 * Keeps round-trip estimates and the retransmission time-out in seconds. AddSample converts
 * milliseconds to seconds and moves the smoothed estimate a fifth toward a larger sample and a
 * tenth toward a smaller one. Every time-out change goes through SetTimeout, which clamps the
 * time-out and then re-derives the smoothed value from it.
 */
#include "transport/SppRttEstimator.h"

#include <algorithm>

SppRttEstimator::SppRttEstimator(const SppConfig& config) : _config(config) {
    Reset();
}

void SppRttEstimator::Reset() {
    _lastSample = _config._minRetransmitTimeout;
    _smoothedRtt = _config._minRetransmitTimeout;
    SetTimeout(_config._minRetransmitTimeout);
    _hasMeasuredRtt = false;
    _measuredRtt = 0;
}

void SppRttEstimator::AddSample(double milliseconds) {
    double sample = milliseconds / 1000.0;
    _lastSample = sample;
    _measuredRtt = _hasMeasuredRtt ? _measuredRtt + (sample - _measuredRtt) / 8 : sample;
    _hasMeasuredRtt = true;
    double difference = sample - _smoothedRtt;
    // Example: smoothed 0.5 with sample 1.0 gives 0.6; with sample 0.0 it gives 0.45.
    _smoothedRtt += difference > 0 ? 0.2 * difference : 0.1 * difference;
    SetTimeout(_config._retransmitTimeoutFactor * _smoothedRtt);
}

void SppRttEstimator::BackOff() {
    SetTimeout(_retransmitTimeout * 1.1);
}

bool SppRttEstimator::IsOverdue(unsigned elapsedMs) const {
    // Compares in milliseconds: with a 0.4 s time-out, 401 ms is overdue and 400 ms is not.
    return elapsedMs > static_cast<unsigned>(_retransmitTimeout * 1000.0);
}

// The smoothed value follows the clamped time-out, so it is held within
// the bounds divided by the factor as well.
void SppRttEstimator::SetTimeout(double timeout) {
    _retransmitTimeout = std::clamp(timeout, _config._minRetransmitTimeout, _config._maxRetransmitTimeout);
    _smoothedRtt = _retransmitTimeout / _config._retransmitTimeoutFactor;
}
