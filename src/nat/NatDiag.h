// The NAT test as the network scan runs it: the six STUN tests, folded into
// one NAT category. Blocks the calling thread for up to about 14 seconds.
#pragma once

#include <cstdint>

#include "nat/NatTestRecord.h"

// The local address (host order, 0 for all interfaces) is that of the
// interface that reached the connection server. A server name may carry
// ":port", which overrides the given port.
NatCategory DetectNatCategory(uint32_t localAddress, const char* stunServer1, int port1, const char* stunServer2,
                              int port2);
