// Which buddies the client cache's maintenance loop may ask for a delta now.
//
// One request per buddy is in flight: a buddy is not asked again until his
// answer came (whatever became of it) or kAnswerLimitMs passed. A buddy
// whose written delta moved his copy on and says more is to come catches
// up: he is asked again as soon as his answer is in, never sooner than
// kCatchUpSpacingMs after the request before, instead of at the next
// regular pass. A delta that does not move his copy on (a window without
// revisions, the same delta again) stops his catch-up until the next
// regular pass, so a faulty or hostile buddy cannot keep the loop busy.
//
// Times are the loop pacer's milliseconds. Every member may be called from
// any thread; none calls out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "foundation/Mutex.h"

class DeltaRequestSchedule {
public:
    static constexpr int64_t kAnswerLimitMs = 30000;
    // At most ten catch-up requests a second per buddy.
    static constexpr int64_t kCatchUpSpacingMs = 100;

    // A request was queued for him: in flight, no longer catching up.
    void Asked(int peerId, int64_t nowMs);
    // His answer came; true when he now catches up (his next request is due).
    bool Answered(int peerId);
    // A written delta with more to come moved his copy on: he catches up,
    // unless a stall holds him until the next regular pass.
    void MovedOn(int peerId);
    // His delta did not move his copy on: no catch-up until the next regular pass.
    void Stalled(int peerId);
    // He is no longer to be asked out of turn (not picked, not queued).
    void EndCatchUp(int peerId);
    void Forget(int peerId);
    // A regular pass starts: stalls end.
    void StartRegularPass();

    // Buddies not to be asked now: an answer pending and not overdue, or
    // asked less than the catch-up spacing ago.
    std::vector<int> Busy(int64_t nowMs);
    // At most `limit` catching-up buddies that may be asked now.
    std::vector<int> CatchUpDue(int64_t nowMs, size_t limit);
    // When the next catching-up buddy without a pending answer may be asked;
    // `otherwise` when none can be.
    int64_t NextCatchUpMs(int64_t otherwise);

private:
    struct Buddy {
        std::optional<int64_t> askedMs;
        bool pending = false;
        bool catchingUp = false;
        bool stalled = false;
    };
    // Whether his request is in flight and not overdue (caller holds the mutex).
    static bool waiting(const Buddy& buddy, int64_t nowMs);
    // When the spacing lets him be asked again.
    static int64_t spacedFrom(const Buddy& buddy);

    Mutex _mutex;
    std::map<int, Buddy> _buddies;
};
