// Builders of the commands a peer sends to the connection server: each
// fills one message from plain arguments and serialises it into the
// caller's buffer (whose isText the caller has set). Addresses and ports
// come in network byte order, as a socket address holds them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "messages/XmlMessages.h"

// The build number every request of this program carries.
constexpr unsigned int kPeerBuildNumber = 920;

void BuildXmlCommandAccept(const std::vector<std::string>& buddies, const char* macAddress, XmlBuffer& out,
                           const Peer& ownPeer, const char* password, uint32_t localIp, uint16_t localTcpPort,
                           uint16_t localUdpPort, unsigned int natCategory, unsigned int timeout,
                           int databaseSignature, unsigned int databaseRevision, unsigned int peerLoad,
                           unsigned int buildNumber);

void BuildXmlCommandConnect(const std::vector<std::string>& buddies, const char* macAddress, XmlBuffer& out,
                            const Peer& ownPeer, const Peer& targetPeer, const char* password, uint32_t localIp,
                            uint16_t localTcpPort, uint16_t localUdpPort, unsigned int natCategory,
                            unsigned int connectionId, unsigned int timeout, unsigned int buildNumber);

void BuildXmlCommandListRequest(const Peer& ownPeer, const char* password, XmlBuffer& out,
                                const std::vector<std::string>& buddies);
