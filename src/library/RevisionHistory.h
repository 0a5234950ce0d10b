// The statistics of a library's REVISIONS rows, and the rule that tells from
// them whether the library has grown too fragmented to keep: a buddy that
// fetches it from scratch would walk through too many small revisions and
// too many rows retired long ago.
#pragma once

#include <cstdint>

struct RevisionHistory {
    // One REVISIONS row, in revision order.
    void Add(int64_t additions, int64_t deletions, int64_t itemAdditions, int64_t itemDeletions, int64_t date);
    // Logs the statistics and, when a rule says so, the reason for a reset.
    // maxAdditions is MaxScanDelta, itemLimit the playlist item limit, now
    // seconds since 1970.
    bool MustReset(int64_t maxAdditions, int64_t itemLimit, int64_t now) const;

    int64_t revisions = 0;
    int64_t firstDate = 0;
    int64_t fileRevisions = 0;
    int64_t revisionsWithAdditions = 0;
    int64_t revisionsWithDeletions = 0;
    int64_t totalAdditions = 0;
    int64_t totalDeletions = 0;
    int64_t itemRevisions = 0;
    int64_t itemRevisionsWithAdditions = 0;
    int64_t itemRevisionsWithDeletions = 0;
    int64_t totalItemAdditions = 0;
    int64_t totalItemDeletions = 0;
};
