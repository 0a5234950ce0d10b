// From an address record of the messages (host byte order) back to a
// socket address (network byte order).
#pragma once

struct sockaddr_in;
class XmlSockAddr;

// Family AF_INET, address and port from address, everything else zero.
void toSockaddrIn(const XmlSockAddr& address, struct sockaddr_in* socketAddress);
