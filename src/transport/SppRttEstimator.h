// Turns acknowledged round trips into the retransmission time-out of one
// outgoing stream. The estimate rises faster than it falls, and the time-out
// stays within the configured bounds; all values are seconds.
//
// Beside it, the round trip as measured, unclamped: the time-out's floor
// holds its own estimate at 0.385 s or more, far above a fast link's round
// trip, which loss detection by later acknowledgements needs.
#pragma once

#include "transport/SppTypes.h"

class SppRttEstimator {
public:
    explicit SppRttEstimator(const SppConfig& config);

    void Reset();
    // One acknowledged transmission that took `milliseconds`.
    void AddSample(double milliseconds);
    // A packet was found overdue: lengthen the time-out by a tenth.
    void BackOff();

    double GetRetransmitTimeout() const { return _retransmitTimeout; }
    double GetSmoothedRtt() const { return _smoothedRtt; }
    double GetLastSample() const { return _lastSample; }
    // The measured round trip, smoothed by an eighth of each sample's
    // difference; false before the first sample.
    bool HasMeasuredRtt() const { return _hasMeasuredRtt; }
    double GetMeasuredRtt() const { return _measuredRtt; }
    // Whether a packet last sent `elapsedMs` ago is due again.
    bool IsOverdue(unsigned elapsedMs) const;

private:
    void SetTimeout(double timeout);

    const SppConfig& _config;
    double _lastSample = 0;
    double _smoothedRtt = 0;
    double _retransmitTimeout = 0;
    bool _hasMeasuredRtt = false;
    double _measuredRtt = 0;
};
