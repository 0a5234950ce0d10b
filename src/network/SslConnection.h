// A connection that may run TLS: once a TLS session exists, the message layer
// reads and writes through it; before that (or without TLS) it uses the
// socket directly. Holds the names of the client's key, its certificate chain
// and the CA file the server's certificate must chain to.
#pragma once

#include "foundation/TpnString.h"
#include "network/Connection.h"

#include <openssl/ssl.h>

#include <cstddef>
#include <string>

class SslConnection : public Connection {
public:
    SslConnection(const sockaddr_in& remoteAddress, int socket);
    ~SslConnection() override;

    // The client certificate is only presented when both files are set.
    void SetCertificateFiles(const TpnUtf16String& privateKeyFile,
                             const TpnUtf16String& certificateChainFile);
    // A CA file makes the connection run TLS.
    void SetTrustedCaFile(const TpnUtf16String& trustedCaFile);

    int Recv(void* buffer, int size) override;
    int Send(const void* bytes, int size) override;
    // Ready at once while the TLS session holds decrypted bytes not yet read:
    // the socket would not show them.
    [[nodiscard]] int Select(bool wantRead, int milliseconds) override;

    bool HasTlsSession() const { return _ssl != nullptr; }
    // Hands the TLS session over to the caller, who frees it (SSL_free sends
    // no close-notify, so the socket may go on carrying other bytes). The
    // connection reads and writes the socket directly from now on.
    SSL* TakeTlsSession();
    // Common names of the server certificate's subject and issuer.
    const std::string& GetPeerSubjectName() const { return _peerSubjectName; }
    const std::string& GetPeerIssuerName() const { return _peerIssuerName; }

    // Logs one entry of the TLS library's error queue (ERR_print_errors_cb).
    static int PrintTlsError(const char* text, size_t length, void* context);

protected:
    SSL* _ssl;
    TpnAmbientString _privateKeyFile;
    TpnAmbientString _certificateChainFile;
    TpnAmbientString _trustedCaFile;
    bool _verifyFailed;
    std::string _peerSubjectName;
    std::string _peerIssuerName;

private:
    // Turns a failed SSL_read/SSL_write into the socket convention of Recv and
    // Send (0 for a closed session, -1 with errno), since errno itself is not
    // meaningful after a TLS call.
    int MapTlsResult(int result);
};
