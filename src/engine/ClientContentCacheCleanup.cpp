// The background clean-up of ClientContent.db: one batch every 15 s while
// the policy finds something to remove, walking the policy steps whose
// usage threshold the cache is above.
#include <cinttypes>

#include "engine/ClientContentCache.h"
#include "foundation/TpnLog.h"
#include "library/SqlText.h"

namespace {

// Ticks are at least 15 s apart. A tick that removed nothing flips to phase 1, and the next tick
// only flips back, so an idle cache is checked every 30 s while a clean-up that keeps removing
// runs a batch every 15 s.
constexpr int64_t kTickInterval = 15;
// After a sequence finishes, the next one waits at least 120 s.
constexpr int64_t kSequencePause = 120;
// Raw pieces deleted in one batch; finding a 65th matching row marks more work for the same step.
constexpr int kMaxRawPiecesPerBatch = 64;
// Raw pieces are sorted by the 128 KiB block their offset falls in, so offsets 0 to 131071 share
// block 0 and the last blocks of every file are taken first.
constexpr int kTailBlockSize = 131072;

long long wide(int64_t value)
{
    return static_cast<long long>(value);
}

// _minAge is in seconds and is used only in log lines: 90000 gives 1 day here and 1 hr from hours.
int days(const CachePolicyStep& step)
{
    return static_cast<int>(step._minAge / 86400);
}

int hours(const CachePolicyStep& step)
{
    return static_cast<int>(step._minAge % 86400 / 3600);
}

} // namespace

bool ClientContentCache::runCleanupTick()
{
    const int64_t now = _clock.Now();
    // The second test lets a clock that was set back, with now earlier than lastTick, run the tick
    // at once instead of stalling until it catches up.
    if (now - _cleanup.lastTick < kTickInterval && now >= _cleanup.lastTick)
        return false;
    _cleanup.lastTick = now;
    // Only phase 0 runs a step, and a removal keeps phase 0 so the next tick runs another batch.
    if (_cleanup.phase == 0 && runCleanupStep())
        return true;
    _cleanup.phase = 1 - _cleanup.phase;
    return false;
}

bool ClientContentCache::runCleanupStep()
{
    // There is nothing to clean with caching off (limit 0) or before initialization.
    if (_maxKBytes == 0 || !Processor::IsInitialized())
        return false;
    const int64_t now = _clock.Now();
    if (!_cleanup.running) {
        if (now - _cleanup.lastSequenceEnd < kSequencePause && now >= _cleanup.lastSequenceEnd)
            return false;
        _cleanup.running = true;
        _cleanup.stepIndex = 0;
        TPN_LOG(TPN_INFO, "Content cache cleanup sequence started");
    }
    // Usage is read once per call, so every threshold below is compared with the usage before this
    // call's batch.
    int usage = 0;
    {
        ScopedMutexLock lock(_databaseMutex);
        DatabaseHandle handle(_database.get());
        usage = usagePercent(handle);
    }
    TPN_LOG(TPN_INFO, "Content cache background cleanup: usage = %d%%", usage);
    bool removed = false;
    // Steps are walked in order from stepIndex, and the walk stops at the first one whose
    // threshold the usage does not pass, even if a later step would qualify. At most one batch is
    // removed per call. Example: steps at 80 % and 95 % with usage 85 %: only the first applies.
    while (_cleanup.stepIndex < _policySteps.size() && _policySteps[_cleanup.stepIndex]._minCacheUsage < usage &&
           !removed) {
        const CachePolicyStep& step = _policySteps[_cleanup.stepIndex];
        ScopedMutexLock lock(_databaseMutex);
        DatabaseHandle handle(_database.get());
        bool moreWork = false;
        removed = applyPolicyToRawFiles(handle, step, moreWork);
        // A full batch (moreWork) keeps the same step for the next call; otherwise the step is
        // done.
        if (removed) {
            if (!moreWork)
                ++_cleanup.stepIndex;
        } else if (step._percentToKeep > 50) {
            ++_cleanup.stepIndex;
        } else {
            // moreWork stays false when no stream matched, so the step then counts as finished.
            removed = applyPolicyToTranscodedFiles(handle, step, moreWork);
            if (!moreWork)
                ++_cleanup.stepIndex;
        }
    }
    // The sequence ends when the steps are used up or the next one's threshold is not below the
    // usage; the 120 s pause counts from now.
    if (!(_cleanup.stepIndex < _policySteps.size() && _policySteps[_cleanup.stepIndex]._minCacheUsage < usage)) {
        _cleanup.running = false;
        _cleanup.lastSequenceEnd = now;
        TPN_LOG(TPN_INFO, "Content cache cleanup sequence finished");
    }
    return removed;
}

bool ClientContentCache::applyPolicyToRawFiles(DatabaseHandle& handle, const CachePolicyStep& step, bool& moreWork)
{
    TPN_LOG(TPN_DEBUG,
            "STARTING TO APPLY POLICY to Raw File Cache< minUsage: %d%%, minAge: %d day %d hr, toKeep: %d%%>",
            step._minCacheUsage, days(step), hours(step), step._percentToKeep);
    // Example for the query below: a 10240 KiB file with toKeep 30 keeps (10240 * 30) / 100 = 3072
    // KiB, so a piece qualifies only when Offset/1024 is above 3072, meaning it starts at 3073 KiB
    // or later.
    std::vector<int64_t> segmentIds;
    std::vector<int64_t> segmentSizes;
    // Pieces nobody read for the step's age that start beyond the part of
    // their file to keep (in whole KiB, so a piece in the first KiB never
    // qualifies): the files' tails first, 128 KiB block by block.
    if (handle.Query(SqlText("select Id, Size from SEGMENTS where DateUsed < %lld and (Offset/1024) > "
                             "((FileSize/1024) * %d)/100 order by (Offset / %d) DESC, DateUsed ASC",
                             wide(_clock.Now() - step._minAge), step._percentToKeep, kTailBlockSize)
                         .c_str())) {
        while (handle.FetchRow()) {
            // Collection stops at 64 ids; a row left beyond them means another batch is due.
            if (static_cast<int>(segmentIds.size()) == kMaxRawPiecesPerBatch) {
                moreWork = true;
                break;
            }
            segmentIds.push_back(handle.GetColumnInt64("Id"));
            segmentSizes.push_back(handle.GetColumnInt64("Size"));
        }
        handle.CloseQuery();
    }
    TPN_ASSERT(segmentIds.size() == segmentSizes.size());
    bool removed = false;
    int64_t deletedBytes = 0;
    for (size_t i = 0; i < segmentIds.size(); ++i) {
        // removed is set before each delete. A batch whose rows were selected therefore counts as
        // a removal even when a delete fails, and moreWork then keeps the step for another try.
        removed = true;
        if (!handle.Execute(SqlText("delete from SEGMENTS where Id == %lld", wide(segmentIds[i])).c_str())) {
            TPN_LOG(TPN_ERROR, "SQL error");
            moreWork = true;
            break;
        }
        deletedBytes += segmentSizes[i];
    }
    if (deletedBytes > 0)
        TPN_LOG(TPN_INFO,
                "CONTENT CACHE CLEANUP - Policy < minUsage: %d%%, minAge: %d day %d hr, toKeep: %d%% >  DELETED RAW "
                "%lld KB (%s)",
                step._minCacheUsage, days(step), hours(step), step._percentToKeep, wide(deletedBytes / 1024),
                moreWork ? "needMoreProcessing" : "!needMoreProcessing");
    return removed;
}

bool ClientContentCache::applyPolicyToTranscodedFiles(DatabaseHandle& handle, const CachePolicyStep& step,
                                                      bool& moreWork)
{
    TPN_LOG(TPN_DEBUG,
            "STARTING TO APPLY POLICY to TranscodedFileCache < minUsage : %d%%, minAge: %d day %d hr, toKeep: %d%%>",
            step._minCacheUsage, days(step), hours(step), step._percentToKeep);
    int peerId = 0;
    unsigned int remoteId = 0;
    int64_t fileSize = 0;
    bool found = false;
    // Only the first piece (Offset 0) of a confirmed stream is matched, one row per stream, least
    // recently used first. FileSize -1 marks a stream that never ended, so those are left alone,
    // and _percentToKeep plays no part here.
    if (handle.Query(SqlText("select PeerId, RemoteId, FileSize from TFSEGMENTS where DateUsed < %lld and Offset == 0 "
                             "and FileSize != %lld order by DateUsed ASC",
                             wide(_clock.Now() - step._minAge), wide(kUnclosedTranscodedFileSize))
                         .c_str())) {
        // Only the oldest stream is taken per call; a second row means more work.
        if (handle.FetchRow()) {
            found = true;
            peerId = handle.GetColumnInt("PeerId");
            remoteId = static_cast<unsigned int>(handle.GetColumnInt64("RemoteId"));
            fileSize = handle.GetColumnInt64("FileSize");
            moreWork = handle.FetchRow();
        }
        handle.CloseQuery();
    }
    if (!found)
        return false;
    TPN_ASSERT(peerId);
    // Every piece of the chosen stream goes together, selected by buddy and remote id. True is
    // returned even when the delete failed, with moreWork set so the step is retried.
    if (!handle.Execute(
            SqlText("delete from TFSEGMENTS where PeerId == %d and RemoteId == %u", peerId, remoteId).c_str())) {
        TPN_LOG(TPN_ERROR, "SQL error");
        moreWork = true;
    }
    // A confirmed stream of size 0 is removed without a log line.
    if (fileSize != 0)
        TPN_LOG(TPN_INFO,
                "CONTENT CACHE CLEANUP - Policy < minUsage: %d%%, minAge: %d day %d hr, toKeep: %d%% >  DELETED TF "
                "%lld KB (%s)",
                step._minCacheUsage, days(step), hours(step), step._percentToKeep, wide(fileSize / 1024),
                moreWork ? "needMoreProcessing" : "!needMoreProcessing");
    return true;
}
