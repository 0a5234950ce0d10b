// TLS for the XMPP client over OpenSSL, in memory: the library hands us the
// bytes it read from the server and sends what we give back, so the socket
// stays the library's.
//
// Trust: only the CA files given (the configured trusted CA file), never the
// system's store; TLS 1.2 or later. The handshake always completes, even on
// a bad certificate, so that the library's TLS-connected event sees the full
// certificate status and decides; the status bits are those of
// gloox::CertStatus: 1 the chain failed, 2 unknown issuer, 8 expired, 16 not
// yet valid, 32 the certificate is not for the server name, 64 the signer is
// no CA.
//
// Re-entrancy: the handler may refuse the session or drop the connection
// from inside any call we make on it, and then calls cleanup(), which frees
// the session. After each call into the handler nothing but our own members
// is looked at again.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include <gloox/tlsbase.h>

class OpenSslTls : public gloox::TLSBase {
public:
    // `serverName` is the host name (or IP literal) the certificate must name.
    OpenSslTls(gloox::TLSHandler* handler, const std::string& serverName);
    ~OpenSslTls() override;
    OpenSslTls(const OpenSslTls&) = delete;
    OpenSslTls& operator=(const OpenSslTls&) = delete;

    // Client keys are not used on this connection; `cacerts` are the trusted CA files.
    bool init(const std::string& clientKey, const std::string& clientCerts,
              const gloox::StringList& cacerts) override;
    bool encrypt(const std::string& data) override;
    int decrypt(const std::string& data) override;
    void cleanup() override;
    bool handshake() override;
    void setCACerts(const gloox::StringList& cacerts) override;
    void setClientCert(const std::string& clientKey, const std::string& clientCerts) override;

private:
    static int verifyCallback(int preverified, X509_STORE_CTX* store);
    // One step of the handshake; false when it failed (the handler has been told).
    bool stepHandshake();
    void finishHandshake();
    void fillCertificateInfo();
    // Hands what OpenSSL wrote to the handler, to be sent to the server.
    void sendPending();
    // Hands the decrypted bytes waiting in the session to the handler.
    void deliverDecrypted();

    SSL_CTX* _context = nullptr;
    SSL* _ssl = nullptr;
    BIO* _fromServer = nullptr; // owned by _ssl
    BIO* _toServer = nullptr;   // owned by _ssl
    int _status = 0;
};
