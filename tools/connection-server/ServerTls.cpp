#include "ServerTls.h"

#include "foundation/TpnLog.h"
#include "network/TlsHandshake.h"

#include <openssl/err.h>

namespace {

constexpr const char* kCipherList = "HIGH:MEDIUM:AES:@STRENGTH";

std::string tlsErrorText()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = "";
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

} // namespace

SSL_CTX* createServerTlsContext(const ServerOptions& options, std::string& error)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        error = "cannot create the TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    // Reads must come back to the poll loop instead of waiting in the library.
    SSL_CTX_clear_mode(context, SSL_MODE_AUTO_RETRY);
    // Peers close the TCP connection without a TLS close once they have their
    // answer: that is an orderly end of the dialogue, not a protocol error.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    bool ready = SSL_CTX_set_cipher_list(context, kCipherList) == 1;
    if (ready && SSL_CTX_use_certificate_chain_file(context, options.certificateFile.c_str()) != 1) {
        error = "cannot load the certificate chain " + options.certificateFile + ": " + tlsErrorText();
        ready = false;
    }
    if (ready && (SSL_CTX_use_PrivateKey_file(context, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
                  SSL_CTX_check_private_key(context) != 1)) {
        error = "cannot load the private key " + options.keyFile + ": " + tlsErrorText();
        ready = false;
    }
    if (ready && !options.caFile.empty()) {
        if (SSL_CTX_load_verify_locations(context, options.caFile.c_str(), nullptr) != 1) {
            error = "cannot load the CA file " + options.caFile + ": " + tlsErrorText();
            ready = false;
        } else {
            SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        }
    }
    if (!ready) {
        if (error.empty())
            error = "cannot set the cipher list";
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

PeerConnection::PeerConnection(const sockaddr_in& remoteAddress, int socket)
    : SslConnection(remoteAddress, socket)
{
}

bool PeerConnection::Accept(SSL_CTX* context, int limitMs)
{
    _ssl = SSL_new(context);
    if (_ssl == nullptr || SSL_set_fd(_ssl, _socket) != 1) {
        TPN_LOG(TPN_ERROR, "TLS session cannot be set up for socket %d", _socket);
        return false;
    }
    switch (runTlsHandshake(_ssl, _socket, limitMs, SSL_accept)) {
    case TlsHandshakeResult::Done:
        return true;
    case TlsHandshakeResult::Failed:
        TPN_LOG(TPN_WARNING, "TLS handshake with socket %d failed: %s", _socket, tlsErrorText().c_str());
        return false;
    case TlsHandshakeResult::TimedOut:
        TPN_LOG(TPN_WARNING, "TLS handshake with socket %d timed out", _socket);
        return false;
    }
    return false;
}

int PeerConnection::ReleaseForRelay()
{
    SSL* session = TakeTlsSession();
    if (session != nullptr) {
        // Bytes the library already took off the socket would be lost to the
        // relay; a peer that follows the dialogue sends none after its command.
        if (SSL_has_pending(session))
            TPN_LOG(TPN_WARNING, "Socket %d had unread TLS data when the relay started", _socket);
        SSL_free(session);
    }
    return ForgetSocket();
}
