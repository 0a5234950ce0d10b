// The wall clock the browsing side dates its records with and compares them
// against, behind an interface so that tests can set the time by hand (also
// past 2038: every value is 64-bit).
#pragma once

#include <cstdint>

class WallClock {
public:
    virtual ~WallClock() = default;
    // Seconds since 1970-01-01 UTC. Safe from any thread.
    virtual int64_t Now() const = 0;
};

class SystemWallClock : public WallClock {
public:
    int64_t Now() const override;
    // One instance for every user that is given no clock of its own.
    static const WallClock& Instance();
};
