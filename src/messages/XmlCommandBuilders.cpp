/*
 * Fills XmlCommand and XmlCommandListRequest messages from plain arguments and serialises each
 * into the caller's buffer. The accept and connect builders embed the sender's own PeerProfile as
 * XML text, built by ownProfileText from network-order values converted to host order. Accept puts
 * it in peerServerProfile along with the server state; connect puts it in peerClientProfile along
 * with the connection id. The list request stamps kPeerBuildNumber rather than a caller's value.
 */
#include "messages/XmlCommandBuilders.h"

#include <arpa/inet.h>

namespace {

// The sender's own profile as XML text: local address with the TCP port and
// with the UDP port, hardware address text, NAT category, build number.
std::string ownProfileText(const char* macAddress, uint32_t localIp, uint16_t localTcpPort, uint16_t localUdpPort,
                           unsigned int natCategory, unsigned int buildNumber) {
    XmlSockAddr tcpAddress;
    tcpAddress.ip = ntohl(localIp);
    tcpAddress.port = ntohs(localTcpPort);
    // The copy shares the IP, so only the port differs between the two addresses.
    XmlSockAddr udpAddress = tcpAddress;
    udpAddress.port = ntohs(localUdpPort);
    PeerProfile profile(tcpAddress, udpAddress, macAddress, natCategory, buildNumber);
    return profile.ToXmlString();
}

void serialize(XmlBuffer& out, const TpnXml& message) {
    // Serialising into memory always succeeds.
    (void)TpnXml::SerializeToBuffer(out, message);
}

}  // namespace

void BuildXmlCommandAccept(const std::vector<std::string>& buddies, const char* macAddress, XmlBuffer& out,
                           const Peer& ownPeer, const char* password, uint32_t localIp, uint16_t localTcpPort,
                           uint16_t localUdpPort, unsigned int natCategory, unsigned int timeout,
                           int databaseSignature, unsigned int databaseRevision, unsigned int peerLoad,
                           unsigned int buildNumber) {
    XmlCommand command;
    command.commandType = XML_COMMAND_ACCEPT;
    // Rebuilt from the two texts, so only screenName and location are taken from ownPeer.
    command.aPeer = Peer(ownPeer.screenName.c_str(), ownPeer.location.c_str());
    // In an accept the sender is both aPeer and me.
    command.me = command.aPeer;
    command.password = password;
    command.buddies = buddies;
    command.natCategory = natCategory;
    // The same natCategory goes into the profile text and into the command's own member.
    command.peerServerProfile =
        ownProfileText(macAddress, localIp, localTcpPort, localUdpPort, natCategory, buildNumber);
    command.timeout = timeout;
    command.peerServerState.databaseSignature = databaseSignature;
    command.peerServerState.databaseRevision = databaseRevision;
    command.peerServerState.peerLoad = peerLoad;
    serialize(out, command);
}

void BuildXmlCommandConnect(const std::vector<std::string>& buddies, const char* macAddress, XmlBuffer& out,
                            const Peer& ownPeer, const Peer& targetPeer, const char* password, uint32_t localIp,
                            uint16_t localTcpPort, uint16_t localUdpPort, unsigned int natCategory,
                            unsigned int connectionId, unsigned int timeout, unsigned int buildNumber) {
    XmlCommand command;
    command.commandType = XML_COMMAND_CONNECT;
    command.aPeer = Peer(targetPeer.screenName.c_str(), targetPeer.location.c_str());
    // Here me is the sender and aPeer the target, unlike the accept, where both are the sender.
    command.me = Peer(ownPeer.screenName.c_str(), ownPeer.location.c_str());
    command.password = password;
    command.buddies = buddies;
    command.natCategory = natCategory;
    command.peerClientProfile =
        ownProfileText(macAddress, localIp, localTcpPort, localUdpPort, natCategory, buildNumber);
    // Only the connect sets connectionId; an accept leaves it at its constructed value.
    command.connectionId = connectionId;
    command.timeout = timeout;
    serialize(out, command);
}

void BuildXmlCommandListRequest(const Peer& ownPeer, const char* password, XmlBuffer& out,
                                const std::vector<std::string>& buddies) {
    XmlCommandListRequest request;
    request.peer = Peer(ownPeer.screenName.c_str(), ownPeer.location.c_str());
    request.password = password;
    request.buddies = buddies;
    // The constant is used rather than a parameter, unlike the two command builders.
    request.peerBuildNumber = kPeerBuildNumber;
    serialize(out, request);
}
