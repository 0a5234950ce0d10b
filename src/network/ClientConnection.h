// The client side of a connection to the connection server: connects the
// socket, runs the TLS handshake when a trusted CA file is set, and checks
// that the server's certificate chains to that CA and carries the expected
// name. A connection belongs to the thread that made it.
#pragma once

#include "network/SslConnection.h"

#include <string>

class ClientConnection : public SslConnection {
public:
    // `connect` false: the socket is already connected and Connect does
    // nothing (no TLS either). `expectedName`: the name the server's
    // certificate must carry, compared without regard to case.
    ClientConnection(const sockaddr_in& remoteAddress, int socket, bool connect,
                     const std::string& expectedName);

    // Connects to `remoteAddress` and, with a trusted CA file, runs TLS. On a
    // failed handshake the socket is closed.
    bool Connect(const sockaddr_in& remoteAddress);

    // How long a handshake may take on a socket without a receive time-out.
    static constexpr int kHandshakeLimitMs = 30000;

private:
    bool doTlsHandshake();
    SSL_CTX* CreateTlsContext();
    bool RunHandshake();
    bool CheckPeerCertificate();
    int HandshakeLimitMs() const;

    bool _connect;
    std::string _expectedName;
};
