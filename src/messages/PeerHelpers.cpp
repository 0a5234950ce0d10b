// Identity and address helpers of the peer messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstring>

#include "XmlBindingH.h"
#include "messages/XmlSockAddrConversion.h"

XmlSockAddr::XmlSockAddr(const struct sockaddr_in& address)
    : ip(ntohl(address.sin_addr.s_addr)), port(ntohs(address.sin_port)) {}

void toSockaddrIn(const XmlSockAddr& address, struct sockaddr_in* socketAddress) {
    std::memset(socketAddress, 0, sizeof *socketAddress);
    socketAddress->sin_family = AF_INET;
    socketAddress->sin_addr.s_addr = htonl(address.ip);
    socketAddress->sin_port = htons(address.port);
}

std::string Peer::GetDisplayName() const {
    return screenName + " - " + location;
}

// The key order of maps keyed by peer: screen name, then location, both
// without regard to ASCII letter case.
bool Peer::operator<(const Peer& other) const {
    const int byName = strcasecmp(screenName.c_str(), other.screenName.c_str());
    if (byName != 0) {
        return byName < 0;
    }
    return strcasecmp(location.c_str(), other.location.c_str()) < 0;
}
