// Which local interface and address lead to a server, whether the server
// answers there, and whether a peer sits on the same local network.
//
// Addresses are IPv4 in network byte order. The interface-table and ARP
// look-ups run under one process-wide mutex (the network mutex), so a network
// scan and a rendezvous never read the tables at the same time; the test
// connections run outside it.
#pragma once

#include "platform/HostResolver.h"

#include <cstdint>
#include <string>

// The local address the system uses toward `destination`, and the MAC text of
// that interface (left as it was for the loopback interface, whose address is
// then 127.0.0.1). `localAddress` is cleared first; false when there is no
// route or the interface cannot be found.
bool getLocalAddressForDestination(uint32_t destination, uint32_t& localAddress,
                                   std::string& macAddress);

// Proves that the server accepts TCP connections on `port` (network byte
// order); `localAddress` receives the address the test connection came from.
// False at once for port 0.
bool testServerConnection(uint16_t port, uint32_t& localAddress, uint32_t serverAddress);

// getLocalAddressForDestination for the server, then a test connection to
// `port` (network byte order). On success `localAddress` is the interface's
// address; otherwise it is cleared. Port 0 never succeeds.
bool checkServerAddress(std::string& macAddress, uint32_t serverAddress, uint32_t& localAddress,
                        uint16_t port);

// Finds the server by name (a numeric IPv4 text is used as it is, anything
// else is resolved and its addresses tried in random order) and the local
// interface that reaches it on `port` (host byte order). Both addresses are
// cleared unless the result is true.
bool findLocalInterfaceToServer(const std::string& serverName, uint16_t port,
                                uint32_t& serverAddress, uint32_t& localAddress,
                                std::string& macAddress,
                                const HostResolver& resolver = systemHostResolver());

// Whether the peer at `address` is on this local network: its MAC text
// `peerMacAddress` equals ours (`localMacAddress`), or the ARP look-up of
// `address` gives that MAC text.
bool isHostOnLocalNetwork(const std::string& localMacAddress, uint32_t address,
                          const std::string& peerMacAddress);
