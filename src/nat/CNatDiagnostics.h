// The six STUN tests of the NAT test, run from two local UDP sockets (A and
// B) against the two configured STUN servers.
//
// Runs entirely on the calling thread and blocks it: each test waits up to
// two seconds for its answer, the hairpin probe up to two more.
#pragma once

#include <cstdint>
#include <functional>

#include "nat/NatTestRecord.h"

class CNatDiagnostics {
public:
    virtual ~CNatDiagnostics() = default;

    // Source of the 15-bit draws the local ports are chosen from.
    using PortDraw = std::function<int()>;

    // Fills the six records and the hairpin flag. The local address (host
    // order, 0 for all interfaces) is the one both sockets bind to. False
    // only when an argument is missing or a socket cannot be bound at all.
    static bool DoTests(const char* pSTUN01, const char* pSTUN02, uint32_t localAddress, int wSTUN01port,
                        int wSTUN02port, NatTestRecords& records, bool& hairpin);
    static bool DoTests(const char* pSTUN01, const char* pSTUN02, uint32_t localAddress, int wSTUN01port,
                        int wSTUN02port, NatTestRecords& records, bool& hairpin, const PortDraw& draw);
};

// The local port for a draw from 0 to 32767: 5000 to 65000.
int natPortFromDraw(int draw);
