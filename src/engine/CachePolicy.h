// The content cache's clean-up policy: for each fill level of the cache,
// how much of each file to keep once nobody read a piece of it for a given
// age. Fixed data of the program, read into an ordered list of steps.
#pragma once

#include <cstdint>
#include <vector>

struct CachePolicyStep {
    CachePolicyStep(int minCacheUsage, int64_t minAge, int percentToKeep);

    int _minCacheUsage; // applies when the usage in percent is above this
    int64_t _minAge; // seconds without a read
    int _percentToKeep; // of each file, from its start
};

// The steps of the policy table in order: row by row, oldest age first; a
// run of equal percentages gives one step with the run's youngest age, and
// a row ends at its first run of 100 %.
std::vector<CachePolicyStep> buildCachePolicySteps();
