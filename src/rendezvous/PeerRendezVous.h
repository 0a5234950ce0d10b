// One rendezvous the connection server agreed: who the other peer is, where
// both sides are, which transport and traversal to use and the session key.
// ConnectToPeer turns it into a connected Spp connection.
//
// The object owns the socket (the UDP socket, or for the relay the TCP socket
// to the connection server) until a successful ConnectToPeer hands it to the
// Spp connection, and owns the dialogue's TLS session, which it frees without
// a close-notify. It belongs to one thread at a time.
#pragma once

#include "messages/XmlMessages.h"

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <string>

class SppConnection;

class PeerRendezVous {
public:
    PeerRendezVous(const Peer& peer, const sockaddr_in& serverAddress, int serverNatCategory, int socket,
                   const sockaddr_in& clientAddress, int clientNatCategory, SSL* tlsSession, int connectionId,
                   bool isMyRoleServer, int transportType, int traversalBehavior, const std::string& sessionKey);
    ~PeerRendezVous();
    PeerRendezVous(const PeerRendezVous&) = delete;
    PeerRendezVous& operator=(const PeerRendezVous&) = delete;

    // Creates the Spp connection of the agreed transport into *newObject (the
    // caller owns it, also on failure) and runs its rendezvous with the other
    // peer: an Spp result, 0 when connected.
    [[nodiscard]] int ConnectToPeer(SppConnection** newObject);

    bool IsMyRoleServer() const { return _isMyRoleServer; }
    const Peer& GetPeer() const { return _peer; }
    int GetConnectionId() const { return _connectionId; }
    int GetTransportType() const { return _transportType; }
    int GetTraversalBehavior() const { return _traversalBehavior; }
    const std::string& GetSessionKey() const { return _sessionKey; }
    const sockaddr_in& GetServerAddress() const { return _serverAddress; }
    const sockaddr_in& GetClientAddress() const { return _clientAddress; }
    int GetServerNatCategory() const { return _serverNatCategory; }
    int GetClientNatCategory() const { return _clientNatCategory; }
    int GetSocket() const { return _socket; }

private:
    bool _isMyRoleServer;
    Peer _peer;
    sockaddr_in _serverAddress;
    int _serverNatCategory;
    int _socket;
    sockaddr_in _clientAddress;
    int _clientNatCategory;
    SSL* _tlsSession;
    int _connectionId;
    int _transportType;
    int _traversalBehavior;
    std::string _sessionKey;
};
