// Resolution of a STUN server's configured name into an address and port.
#pragma once

#include "nat/StunMessage.h"

// Parses "host" or "host:port". A port behind the colon that is a base-10
// number with nothing after it overrides the default port; any other text
// there falls back to the default (an empty one gives port 0). Ports below
// 1024 or above 65534 are refused. A host starting with a digit is taken as
// a dotted IPv4 address, anything else is looked up and its first IPv4
// address used. Writes the result only on success.
bool stunParseServerName(const char* text, int defaultPort, StunAddress4& address);
