/*
 * Keeps each cause's last report time; a new cause reports at once.
 */
#include "persistence/FailureReportLimiter.h"

bool FailureReportLimiter::ShouldReport(int cause, Clock::time_point now)
{
    const auto [last, first] = _lastReports.try_emplace(cause, now);
    if (first)
        return true;
    if (now - last->second < kInterval)
        return false;
    last->second = now;
    return true;
}
