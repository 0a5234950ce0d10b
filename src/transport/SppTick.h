// The transport's millisecond tick: the monotonic clock truncated to 32 bits.
// It wraps about every 49.7 days, so intervals are always taken as the
// difference modulo 2^32, never by comparing two ticks.
#pragma once

#include <chrono>
#include <cstdint>

inline uint32_t SppTickCount() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Milliseconds from `earlier` to `later`, correct across one wrap.
inline uint32_t SppTickElapsed(uint32_t earlier, uint32_t later) {
    return later - earlier;
}
