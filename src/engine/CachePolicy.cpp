/*
 * Expands a fixed table into the ordered list of cache clean-up steps. Each row pairs a minimum
 * cache usage with twelve keep-percentages, and column j belongs to age kAges[j], oldest first.
 * buildCachePolicySteps walks the rows in table order and turns each row's runs of equal
 * percentages into single steps.
 */
#include "engine/CachePolicy.h"

#include "foundation/TpnLog.h"

namespace {

constexpr int kAgeCount = 12;
constexpr int64_t kDay = 86400;
// Ages in seconds, oldest first; index j is the age of column j in every row of kPolicyTable.
constexpr int64_t kAges[kAgeCount] = {360 * kDay, 180 * kDay, 90 * kDay, 30 * kDay, 14 * kDay, 7 * kDay,
                                      3 * kDay,   kDay,       43200,     10800,     3600,      120};

struct PolicyRow {
    int minCacheUsage;
    int percent[kAgeCount];
};

// The row {20, {0, 25, 50, 80, 100, ...}} yields (20, 360 days, 0), (20, 180 days, 25), (20, 90
// days, 50) and (20, 30 days, 80).
constexpr PolicyRow kPolicyTable[] = {
    {0, {0, 50, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
    {20, {0, 25, 50, 80, 100, 100, 100, 100, 100, 100, 100, 100}},
    {25, {0, 10, 25, 50, 100, 100, 100, 100, 100, 100, 100, 100}},
    {45, {0, 0, 10, 25, 75, 100, 100, 100, 100, 100, 100, 100}},
    {50, {0, 0, 0, 10, 50, 75, 100, 100, 100, 100, 100, 100}},
    {60, {0, 0, 0, 10, 25, 50, 80, 100, 100, 100, 100, 100}},
    {70, {0, 0, 0, 0, 10, 25, 50, 90, 100, 100, 100, 100}},
    {75, {0, 0, 0, 0, 0, 10, 25, 75, 90, 100, 100, 100}},
    {80, {0, 0, 0, 0, 0, 10, 10, 50, 80, 100, 100, 100}},
    {85, {0, 0, 0, 0, 0, 5, 10, 25, 60, 90, 100, 100}},
    {90, {0, 0, 0, 0, 0, 5, 10, 10, 50, 80, 100, 100}},
    {90, {0, 0, 0, 0, 0, 1, 5, 10, 25, 70, 100, 100}},
    {90, {0, 0, 0, 0, 0, 0, 5, 5, 20, 60, 75, 100}},
    {95, {0, 0, 0, 0, 0, 0, 5, 5, 10, 50, 75, 100}},
    {95, {0, 0, 0, 0, 0, 0, 1, 5, 5, 20, 50, 100}},
    {95, {0, 0, 0, 0, 0, 0, 0, 1, 5, 10, 10, 100}},
};

} // namespace

CachePolicyStep::CachePolicyStep(int minCacheUsage, int64_t minAge, int percentToKeep)
    : _minCacheUsage(minCacheUsage), _minAge(minAge), _percentToKeep(percentToKeep)
{
    TPN_ASSERT(_minCacheUsage >= 0&& _minCacheUsage <= 100);
    TPN_ASSERT(_minAge > 1);
    TPN_ASSERT(_percentToKeep >= 0&& _percentToKeep <= 100);
}

std::vector<CachePolicyStep> buildCachePolicySteps()
{
    std::vector<CachePolicyStep> steps;
    for (const PolicyRow& row : kPolicyTable) {
        const int* percent = row.percent;
        for (int j = 0; j < kAgeCount; ++j) {
            TPN_ASSERT(percent[j] >= 0&& percent[j] <= 100);
            // Skipped until the last entry of the run, so the six leading zeros of the row {90,
            // {0, 0, 0, 0, 0, 0, 5, ...}} give one step at 7 days.
            if (j + 1 < kAgeCount && percent[j + 1] == percent[j])
                continue;
            // Keeping all of a file needs no step, and the row ends here.
            if (percent[j] == 100)
                break;
            steps.emplace_back(row.minCacheUsage, kAges[j], percent[j]);
        }
    }
    return steps;
}
