// What both sides read from the preferences and buddies.xml each time they
// register with the connection server: the user's identity, his password and
// the buddies he names. Absent preferences count as empty.
#pragma once

#include "messages/XmlMessages.h"

#include <cstdint>
#include <string>
#include <vector>

// "Account Name" and "Peer Location".
Peer OwnPeer();
// The decrypted "Account Settings".
std::string AccountPassword();
// The screen names of buddies.xml, read anew.
std::vector<std::string> BuddyNames();
// "ARP Address".
std::string ArpAddressText();
// "Server Address" with the configured TCP and UDP ports, network byte order.
void ConfiguredConnectionServer(uint32_t& address, uint16_t& tcpPort, uint16_t& udpPort);
