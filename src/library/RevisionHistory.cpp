/*
 * Collects counters from REVISIONS rows one row at a time through Add, then MustReset logs them
 * and checks five rules in a fixed order. The first rule that trips logs its reason and returns
 * true. The rules cover accumulated file deletions, a low average of file additions per revision,
 * the age of the first revision, accumulated playlist item deletions and a low average of item
 * additions. The rules read only the fields that Add fills.
 */
#include "library/RevisionHistory.h"

#include "foundation/TpnLog.h"

namespace {

// A first revision older than this resets the library.
constexpr int64_t kMaxFirstRevisionAge = 30 * 24 * 3600;

// A zero count leaves all three counters as they are. Example: a row with 5 additions and 3
// deletions adds 2 to fileRevisions, 1 to each "with" counter, 5 to totalAdditions and 3 to
// totalDeletions.
void countChange(int64_t count, int64_t& revisions, int64_t& withChange, int64_t& total)
{
    if (count == 0)
        return;
    ++revisions;
    ++withChange;
    total += count;
}

} // namespace

void RevisionHistory::Add(int64_t additions, int64_t deletions, int64_t itemAdditions, int64_t itemDeletions,
                          int64_t date)
{
    // Only the first row sets the date, so rows must arrive oldest first for it to be the first
    // revision's date.
    if (revisions == 0)
        firstDate = date;
    // Every row is counted here, even one whose four counts are all zero.
    ++revisions;
    // A row with both additions and deletions counts twice.
    countChange(additions, fileRevisions, revisionsWithAdditions, totalAdditions);
    countChange(deletions, fileRevisions, revisionsWithDeletions, totalDeletions);
    countChange(itemAdditions, itemRevisions, itemRevisionsWithAdditions, totalItemAdditions);
    countChange(itemDeletions, itemRevisions, itemRevisionsWithDeletions, totalItemDeletions);
}

bool RevisionHistory::MustReset(int64_t maxAdditions, int64_t itemLimit, int64_t now) const
{
    TPN_LOG(TPN_INFO,
            "LocalFileDatabase: %d revisions - xFile stats: %d xfile revisions - %d rev. with additions - %d rev. "
            "with deletions - %d total additions - %d total deletions",
            static_cast<int>(revisions), static_cast<int>(fileRevisions), static_cast<int>(revisionsWithAdditions),
            static_cast<int>(revisionsWithDeletions), static_cast<int>(totalAdditions),
            static_cast<int>(totalDeletions));
    TPN_LOG(TPN_INFO,
            "LocalFileDatabase: plitem stats: %d plitem revisions - %d rev. with additions - %d rev. with deletions - "
            "%d total additions - %d total deletions",
            static_cast<int>(itemRevisions), static_cast<int>(itemRevisionsWithAdditions),
            static_cast<int>(itemRevisionsWithDeletions), static_cast<int>(totalItemAdditions),
            static_cast<int>(totalItemDeletions));
    // An empty history never resets, whatever the limits are.
    if (revisions == 0)
        return false;
    // The test is inclusive: with maxAdditions 1000, exactly 1000 deletions already reset.
    if (totalDeletions >= maxAdditions) {
        TPN_LOG(TPN_INFO, "LocalFileDatabase: too many deletions accumulated: resetting peer-server database");
        return true;
    }
    // With maxAdditions 1000, 2100 additions over 100 revisions average 21, below 32, so the
    // library resets; over 9 revisions they average 233, so it is kept. Requiring more than 8
    // revisions also keeps the integer division away from zero.
    if (totalAdditions > 2 * maxAdditions && fileRevisions > 8 && totalAdditions / fileRevisions < 32) {
        TPN_LOG(TPN_INFO,
                "LocalFileDatabase: average additions per revision too low: resetting peer-server database");
        return true;
    }
    // A first revision dated in the future never resets.
    if (firstDate != 0 && now - firstDate > kMaxFirstRevisionAge) {
        TPN_LOG(TPN_INFO, "LocalFileDatabase: first revision is old: resetting peer-server database");
        return true;
    }
    if (totalItemDeletions >= itemLimit) {
        TPN_LOG(TPN_INFO,
                "LocalFileDatabase: too many plitem deletions accumulated: resetting peer-server database");
        return true;
    }
    // The same test for playlist items, with the bar at itemLimit / 8: with itemLimit 800, more
    // than 1600 additions that average under 100 per item revision reset.
    if (totalItemAdditions > 2 * itemLimit && itemRevisions > 8 &&
        totalItemAdditions / itemRevisions < itemLimit / 8) {
        TPN_LOG(TPN_INFO, "LocalFileDatabase: average playlist item additions per playlist revision too low: "
                          "resetting peer-server database");
        return true;
    }
    // No rule tripped.
    return false;
}
