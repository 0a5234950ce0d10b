/*
 * Builds, releases and connects the rendezvous objects that processRdvCommand hands to the
 * subclasses. The constructor only stores what the connection server agreed and logs it.
 * ConnectToPeer asks the global Spp manager for a connection of the agreed transport and runs that
 * connection's rendezvous with the other peer. The socket moves to the connection only when that
 * returns SPP_OK; on any other result it stays here and the destructor closes it.
 */
#include "rendezvous/PeerRendezVous.h"

#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "transport/SppManager.h"

#include <unistd.h>

namespace {

// Deadline in milliseconds handed to RdVWithPeer for the peer-to-peer rendezvous: 15000 ms, so 15
// seconds.
constexpr int kRendezVousDeadlineMs = 15000;

// Text for the logs only: any value other than Spp::UDP_TRANSPORT prints as TCP, even a transport
// with no connection class.
const char* transportName(int transportType)
{
    return transportType == Spp::UDP_TRANSPORT ? "UDP" : "TCP";
}

} // namespace

PeerRendezVous::PeerRendezVous(const Peer& peer, const sockaddr_in& serverAddress, int serverNatCategory,
                               int socket, const sockaddr_in& clientAddress, int clientNatCategory,
                               SSL* tlsSession, int connectionId, bool isMyRoleServer, int transportType,
                               int traversalBehavior, const std::string& sessionKey)
    : _isMyRoleServer(isMyRoleServer),
      _peer(peer),
      _serverAddress(serverAddress),
      _serverNatCategory(serverNatCategory),
      _socket(socket),
      _clientAddress(clientAddress),
      _clientNatCategory(clientNatCategory),
      _tlsSession(tlsSession),
      _connectionId(connectionId),
      _transportType(transportType),
      _traversalBehavior(traversalBehavior),
      _sessionKey(sessionKey)
{
    TPN_LOG(TPN_INFO, "PeerRendezVous(): created. Peer <%s,%s> - Role: %s - Transport: %s",
            _peer.screenName.c_str(), _peer.location.c_str(), _isMyRoleServer ? "Server" : "Client",
            transportName(_transportType));
}

PeerRendezVous::~PeerRendezVous()
{
    // No close-notify: for the relay the socket carried other bytes since.
    SSL_free(_tlsSession);
    // A socket already handed to an Spp connection was set to -1 and is left alone here.
    if (_socket != -1)
        close(_socket);
}

int PeerRendezVous::ConnectToPeer(SppConnection** newObject)
{
    TPN_ASSERT(newObject);
    // A null out-pointer gets SPP_ERROR_NOT_CONNECTED without anything being created.
    if (newObject == nullptr)
        return SPP_ERROR_NOT_CONNECTED;
    *newObject = nullptr;
    // The address dialled is always the other side's: the serving side reaches the browsing side's
    // address and the browsing side the serving side's.
    sockaddr_in other = _isMyRoleServer ? _clientAddress : _serverAddress;
    char addressText[kIpAddressTextSize] = "";
    IpAddressToString(other.sin_addr.s_addr, addressText);
    TPN_LOG(TPN_INFO, "Attempting to connect as peer-%s to peer %s:%d using transport %s method %x",
            _isMyRoleServer ? "server" : "client", addressText, ntohs(other.sin_port),
            transportName(_transportType), static_cast<unsigned>(_traversalBehavior));
    TPN_ASSERT(_theSppManager);
    if (_theSppManager == nullptr)
        return SPP_ERROR_NOT_CONNECTED;
    *newObject = _theSppManager->CreateConnection(_transportType);
    if (*newObject == nullptr) {
        // A transport the server named but this program does not have.
        TPN_LOG(TPN_ERROR, "PeerRendezVous::ConnectToPeer(): no connection for transport type %d", _transportType);
        return SPP_ERROR_NOT_CONNECTED;
    }
    // The socket is only lent to RdVWithPeer; the connection id goes out as unsigned.
    int result = (*newObject)->RdVWithPeer(_socket, other, _traversalBehavior, _peer.location, _peer.screenName,
                                           static_cast<uint32_t>(_connectionId), kRendezVousDeadlineMs);
    if (result == SPP_OK)
        _socket = -1; // the Spp connection's now
    return result;
}
