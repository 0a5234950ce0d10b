/*
 * Keeps one record per buddy in a map, guarded by a single mutex. Asked stamps a request time and
 * marks it in flight. Answered clears the in-flight mark and reports whether the buddy is catching
 * up. MovedOn and Stalled switch catch-up on or block it, and StartRegularPass lifts the blocks.
 * Busy, CatchUpDue and NextCatchUpMs read those records against the caller's now. A record is
 * created by Asked, MovedOn or Stalled and removed only by Forget.
 */
#include "engine/DeltaRequestSchedule.h"

#include <algorithm>
#include <limits>

bool DeltaRequestSchedule::waiting(const Buddy& buddy, int64_t nowMs)
{
    // A request asked at 1000 and still pending counts as waiting through now 30999; at 31000 the
    // buddy is free again even without an answer. A buddy never asked has no askedMs and never
    // waits.
    return buddy.pending && buddy.askedMs && nowMs - *buddy.askedMs < kAnswerLimitMs;
}

int64_t DeltaRequestSchedule::spacedFrom(const Buddy& buddy)
{
    // A buddy never asked gets the smallest int64, so every now passes the spacing test; one asked
    // at 5000 may be asked again from 5100.
    return buddy.askedMs ? *buddy.askedMs + kCatchUpSpacingMs : std::numeric_limits<int64_t>::min();
}

void DeltaRequestSchedule::Asked(int peerId, int64_t nowMs)
{
    ScopedMutexLock lock(_mutex);
    Buddy& buddy = _buddies[peerId];
    buddy.askedMs = nowMs;
    buddy.pending = true;
    buddy.catchingUp = false;
}

bool DeltaRequestSchedule::Answered(int peerId)
{
    ScopedMutexLock lock(_mutex);
    const auto found = _buddies.find(peerId);
    // An unknown peer makes no record and is not catching up.
    if (found == _buddies.end())
        return false;
    found->second.pending = false;
    return found->second.catchingUp;
}

void DeltaRequestSchedule::MovedOn(int peerId)
{
    ScopedMutexLock lock(_mutex);
    Buddy& buddy = _buddies[peerId];
    // The stall flag outlives this call until StartRegularPass, so a later MovedOn in the same
    // pass cannot restart catch-up.
    buddy.catchingUp = !buddy.stalled;
}

void DeltaRequestSchedule::Stalled(int peerId)
{
    ScopedMutexLock lock(_mutex);
    Buddy& buddy = _buddies[peerId];
    buddy.stalled = true;
    buddy.catchingUp = false;
}

void DeltaRequestSchedule::EndCatchUp(int peerId)
{
    ScopedMutexLock lock(_mutex);
    const auto found = _buddies.find(peerId);
    if (found != _buddies.end())
        found->second.catchingUp = false;
}

void DeltaRequestSchedule::Forget(int peerId)
{
    ScopedMutexLock lock(_mutex);
    _buddies.erase(peerId);
}

void DeltaRequestSchedule::StartRegularPass()
{
    ScopedMutexLock lock(_mutex);
    for (auto& entry : _buddies)
        entry.second.stalled = false;
}

std::vector<int> DeltaRequestSchedule::Busy(int64_t nowMs)
{
    ScopedMutexLock lock(_mutex);
    std::vector<int> busy;
    for (const auto& [peerId, buddy] : _buddies) {
        if (waiting(buddy, nowMs) || nowMs < spacedFrom(buddy))
            busy.push_back(peerId);
    }
    return busy;
}

std::vector<int> DeltaRequestSchedule::CatchUpDue(int64_t nowMs, size_t limit)
{
    ScopedMutexLock lock(_mutex);
    std::vector<int> due;
    for (const auto& [peerId, buddy] : _buddies) {
        // The limit is tested before each candidate, so a limit of 0 returns an empty list.
        if (due.size() == limit)
            break;
        if (buddy.catchingUp && !waiting(buddy, nowMs) && nowMs >= spacedFrom(buddy))
            due.push_back(peerId);
    }
    return due;
}

int64_t DeltaRequestSchedule::NextCatchUpMs(int64_t otherwise)
{
    ScopedMutexLock lock(_mutex);
    int64_t next = otherwise;
    for (const auto& entry : _buddies) {
        const Buddy& buddy = entry.second;
        // A pending answer wakes the loop when it comes (or the regular
        // pass finds it overdue).
        if (buddy.catchingUp && !buddy.pending)
            next = std::min(next, spacedFrom(buddy));
    }
    return next;
}
