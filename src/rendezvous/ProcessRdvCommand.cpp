// What the final answer of the connection server makes of a registration:
// a PeerRendezVous for the subclass, or a reason to register again.
#include "foundation/TpnLog.h"
#include "messages/XmlSockAddrConversion.h"
#include "network/LocalInterface.h"
#include "rendezvous/PeerProcessor.h"
#include "rendezvous/PeerRendezVous.h"
#include "transport/SppTypes.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <memory>

namespace {

// The category of a peer that needs no traversal.
constexpr int kNoNatCategory = 0x1011;

// Closes a handle at most once and leaves it -1, so the caller's variable shows it is gone; on -1
// it only resets.
void closeSocket(int& socket)
{
    if (socket != -1)
        close(socket);
    socket = -1;
}

// Zero-filled first, so any field the conversion does not set stays zero.
sockaddr_in toSocketAddress(const XmlSockAddr& address)
{
    sockaddr_in socketAddress{};
    toSockaddrIn(address, &socketAddress);
    return socketAddress;
}

// Both sides share a local network: the other side's MAC is the one behind
// its local address here.
bool onSameLocalNetwork(const PeerProfile& own, const PeerProfile& other)
{
    if ((own.peerLocalSockAddr.ip >> 16) != (other.peerLocalSockAddr.ip >> 16))
        return false;
    // The profile holds the address in host order, hence htonl before the lookup.
    return isHostOnLocalNetwork(own.peerLocalMacAddr, htonl(other.peerLocalSockAddr.ip), other.peerLocalMacAddr);
}

} // namespace

bool PeerProcessor::processRdvCommand(const std::string& answer, SSL* tlsSession, PeerProcessor* processor,
                                      int& tcpSocket, int& udpSocket)
{
    // Only logged: a closed UDP socket matters only for a UDP or local-network rendezvous, which
    // is checked below.
    if (udpSocket == -1)
        TPN_LOG(TPN_ERROR, "Assertion failure <%s>", "udpSocket != _Port_INVALID_SOCKET");
    // On shutdown the answer is not parsed at all; the TCP socket stays with the caller, and true
    // asks for the pause before the next registration.
    if (processor->MustShutdown()) {
        closeSocket(udpSocket);
        SSL_free(tlsSession);
        return true;
    }
    XmlCommand* parsed = nullptr;
    if (!TpnXml::ParseFromBuffer(reinterpret_cast<const unsigned char*>(answer.data()),
                                 static_cast<uint32_t>(answer.size()), &parsed)) {
        closeSocket(udpSocket);
        SSL_free(tlsSession);
        TPN_LOG(TPN_ERROR, "Fail to parse Xml message: %s", answer.c_str());
        return true;
    }
    std::unique_ptr<XmlCommand> rdv(parsed);
    if (rdv->commandType != XML_COMMAND_RDV) {
        // The connection left TLS with its session gone: it cannot be used for
        // another registration, so it is closed and the next one reconnects.
        closeSocket(udpSocket);
        closeSocket(tcpSocket);
        SSL_free(tlsSession);
        TPN_LOG(TPN_ERROR, "RdV message is of invalid type: %s", answer.c_str());
        return false;
    }
    // An RDV for another buddy is dropped, but the TCP connection stays with the caller and the
    // next registration pauses first.
    if (rdv->aPeer.screenName != processor->GetPeer().screenName) {
        closeSocket(udpSocket);
        SSL_free(tlsSession);
        TPN_LOG(TPN_WARNING, "Unexpected RdV message with screenName mismatch: %s", answer.c_str());
        return true;
    }
    PeerProfile clientProfile;
    PeerProfile serverProfile;
    if (!clientProfile.FromXmlString(rdv->peerClientProfile.c_str()) ||
        !serverProfile.FromXmlString(rdv->peerServerProfile.c_str())) {
        TPN_ASSERT(false);
        closeSocket(udpSocket);
        SSL_free(tlsSession);
        TPN_LOG(TPN_ERROR, "Fail to parse Client and/or Server Profiles: <%s> & <%s> ",
                rdv->peerClientProfile.c_str(), rdv->peerServerProfile.c_str());
        return true;
    }
    // Profiles are chosen by role: the serving side's own profile is the server profile, the
    // browsing side's is the client profile.
    const bool isServer = processor->IsMyRoleServer();
    const PeerProfile& own = isServer ? serverProfile : clientProfile;
    const PeerProfile& other = isServer ? clientProfile : serverProfile;
    const int connectionId = static_cast<int>(rdv->connectionId);
    const int transportType = static_cast<int>(rdv->transportType);
    const bool usesUdp = transportType == Spp::UDP_TRANSPORT;
    // Computed before the transport checks, because a shared local network overrides the transport
    // the server named.
    const bool localNetwork = onSameLocalNetwork(own, other);

    // The probes' failed send closed the UDP socket: a UDP rendezvous on it
    // could only run into its time-out.
    if ((usesUdp || localNetwork) && udpSocket == -1) {
        SSL_free(tlsSession);
        TPN_LOG(TPN_ERROR, "RdV message dropped: the UDP socket was closed");
        return true;
    }
    // A transport this program does not have is a failed rendezvous.
    if (!usesUdp && !localNetwork && transportType != Spp::TCP_TRANSPORT) {
        closeSocket(udpSocket);
        SSL_free(tlsSession);
        TPN_LOG(TPN_ERROR, "RdV message with unsupported transport type %d: %s", transportType, answer.c_str());
        return true;
    }

    PeerRendezVous* rendezVous = nullptr;
    bool result = true;
    // On a local network both local UDP addresses are used with CONNECT_DIRECT over UDP, whatever
    // transport the server named, and both NAT categories are set to kNoNatCategory. The UDP
    // socket moves into the rendezvous, the TCP socket stays with the caller, and the result stays
    // true, so a pause follows.
    if (localNetwork) {
        TPN_LOG(TPN_INFO, isServer ? "Client-peer detected on the local network, connecting directly..."
                                   : "Server-peer detected on the local network, connecting directly...");
        rendezVous = new PeerRendezVous(rdv->aPeer, toSocketAddress(serverProfile.peerLocalUdpAddr), kNoNatCategory,
                                        udpSocket, toSocketAddress(clientProfile.peerLocalUdpAddr), kNoNatCategory,
                                        tlsSession, connectionId, isServer, Spp::UDP_TRANSPORT, CONNECT_DIRECT,
                                        rdv->sessionKey);
        udpSocket = -1;
    } else {
        const XmlSockAddr& otherAddress = isServer ? rdv->peerClientSockAddr : rdv->peerServerSockAddr;
        TPN_LOG(TPN_INFO,
                "RdvMessage received. Connecting from NAT type 0x%x to remote peer 0x%x behind NAT type 0x%x...",
                own.peerLocalNatCategory, otherAddress.ip, other.peerLocalNatCategory);
        int socket = -1;
        // UDP: the socket moves into the rendezvous. The browsing side also closes its TCP
        // connection and returns false, so it reconnects at once; the serving side keeps its TCP
        // connection and returns true, so it pauses.
        if (usesUdp) {
            socket = udpSocket;
            udpSocket = -1;
            if (!isServer)
                closeSocket(tcpSocket);
            result = isServer;
        } else {
            closeSocket(udpSocket);
            socket = tcpSocket;
            tcpSocket = -1;
            result = false;
        }
        rendezVous = new PeerRendezVous(
            rdv->aPeer, toSocketAddress(rdv->peerServerSockAddr), static_cast<int>(serverProfile.peerLocalNatCategory),
            socket, toSocketAddress(rdv->peerClientSockAddr), static_cast<int>(clientProfile.peerLocalNatCategory),
            tlsSession, connectionId, isServer, transportType, static_cast<int>(rdv->traversalBehavior),
            rdv->sessionKey);
    }
    // Shutdown may have begun during the checks; the rendezvous is then deleted here, which frees
    // its TLS session and closes its socket, instead of being handed to the subclass.
    if (processor->MustShutdown())
        delete rendezVous;
    else
        processor->ProcessRendezVousResponse(rendezVous);
    return result;
}
