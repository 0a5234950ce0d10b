// What one of the six STUN tests of the NAT test saw, and the 16-bit NAT
// category the six fold into.
#pragma once

#include <cstdint>

using NatCategory = uint16_t;

inline constexpr NatCategory kNatNone = 0x1011;            // no NAT (equal to cone + test 4 answered)
inline constexpr NatCategory kNatCone = 0x1001;            // mapping independent of the destination
inline constexpr NatCategory kNatSymmetricSmall = 0x2101;  // per-destination ports, small increments
inline constexpr NatCategory kNatSymmetricRandom = 0x2201; // per-destination ports otherwise
inline constexpr NatCategory kNatFilterOpen = 0x10;        // answer from another address and port arrives
inline constexpr NatCategory kNatFilterAddress = 0x20;     // only an answer from another port arrives
inline constexpr NatCategory kNatFilterPort = 0x40;        // neither arrives
inline constexpr NatCategory kNatBlocked = 2;              // one of tests 1 to 3 did not complete
inline constexpr NatCategory kNatUntested = 0xFFFF;        // the tests could not be run

inline constexpr int kNatTestCount = 6;

struct NatTestRecord {
    int32_t testNumber;     // 1 to 6
    uint32_t hostAddress;   // this host's address toward the STUN servers, host order
    int32_t localPort;      // socket A's port for tests 1-3, socket B's for 4-6
    uint32_t mappedAddress; // MappedAddress of the answer; 0 when none was read
    int32_t mappedPort;     // its port; 0 when none was read
    uint32_t serverAddress; // where the last answer came from, else the server last resolved
    int32_t serverPort;
};

using NatTestRecords = NatTestRecord[kNatTestCount];
