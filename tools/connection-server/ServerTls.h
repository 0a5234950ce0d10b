// The server's side of TLS: the context every connection shares, and a
// connection that runs the server handshake and can later step out of TLS
// to carry a relayed byte stream.
#pragma once

#include "ServerOptions.h"
#include "network/SslConnection.h"

#include <openssl/ssl.h>

#include <string>

// TLS 1.2 or later with the configured certificate chain and key. Session
// tickets are off, so once the handshake is over the server sends nothing
// but the records it is asked to write: after the last message the socket
// can carry other bytes. With a CA file, client certificates are asked for
// and must chain to it when presented. Null with `error` set on failure.
SSL_CTX* createServerTlsContext(const ServerOptions& options, std::string& error);

class PeerConnection : public SslConnection {
public:
    PeerConnection(const sockaddr_in& remoteAddress, int socket);

    // Runs the server handshake within `limitMs`. False after logging why.
    bool Accept(SSL_CTX* context, int limitMs);

    // Leaves TLS without a close-notify and hands the socket over: the bytes
    // that follow on it are no longer TLS records. The connection is left
    // without a socket.
    int ReleaseForRelay();
};
