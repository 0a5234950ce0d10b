// Ports on loopback that nothing uses at the moment of asking, for the
// servers the demo starts and the ports it gives its peers.
#pragma once

#include <cstdint>

// A port no socket of that type holds on any local address (the system
// picks it); 0 when none could be had.
uint16_t freeLoopbackPort(int socketType);

// True while a socket of that type holds address:port (the address in
// dotted text), told by a bind that the system refuses.
bool portTaken(const char* address, uint16_t port, int socketType);
