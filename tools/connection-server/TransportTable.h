// Which transport and NAT traversal two peers get, from the NAT categories
// their commands carried. Pure: no I/O, no state.
//
// A category is 0xMMFF: the mapping (0x10 keeps one port for every
// destination, 0x21 moves by small increments, 0x22 moves at random) and the
// filtering bits (0x10 answers from anywhere, 0x20 from the contacted address
// only, 0x40 from the contacted address and port only); the low nibble is 1.
// UDP works when at least one side's mapping can be predicted and the other
// side lets the first packets in:
//
//   server side \ client side | cone 0x10x1 | increm. 0x21xx | random 0x22xx
//   cone 0x10x1               | UDP direct  | UDP multiple  | UDP direct if the
//   increm. 0x21xx            | UDP multiple| relay         |   cone is 0x1011 or
//   random 0x22xx             |             | relay         |   0x1021, else relay
//
// Anything else (category 0, 2, 0xFFFF, unknown values) takes the relay.
#pragma once

#include <cstdint>

inline constexpr uint32_t kTransportUdp = 1;
inline constexpr uint32_t kTransportTcpRelay = 2;
inline constexpr uint32_t kTraversalDirect = 1;
inline constexpr uint32_t kTraversalMultiple = 2;
inline constexpr uint32_t kTraversalTurnServer = 3;

struct TransportChoice {
    uint32_t transportType;
    uint32_t traversalBehavior;
    bool operator==(const TransportChoice&) const = default;
};

// The choice for a serving side of category `serverCategory` and a browsing
// side of category `clientCategory`; the table is symmetric.
TransportChoice chooseTransport(uint32_t serverCategory, uint32_t clientCategory);

// The relay, for a side whose public UDP address never became known.
inline constexpr TransportChoice kRelayChoice{kTransportTcpRelay, kTraversalTurnServer};
