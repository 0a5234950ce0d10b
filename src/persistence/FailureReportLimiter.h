// Decides which failures of one database get a log line: each cause at
// most once a minute. A full disk fails every statement of a busy cache,
// and one line a minute tells the operator as much as thousands would.
// Not synchronised: its owner guards it.
#pragma once

#include <chrono>
#include <map>

class FailureReportLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::minutes(1);

    // True when `cause` had no report within the interval before `now`; it
    // then counts as reported at `now`.
    [[nodiscard]] bool ShouldReport(int cause, Clock::time_point now);

private:
    std::map<int, Clock::time_point> _lastReports;
};
