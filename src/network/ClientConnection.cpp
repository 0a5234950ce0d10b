/*
 * Implements the client side of a connection. Connect optionally connects the socket. When a
 * trusted CA file is set, it then builds a fresh TLS context, wraps the socket in a session and
 * runs the handshake, bounded by the socket's receive time-out. The server is accepted only if
 * chain verification succeeded and the certificate's common name equals the expected name,
 * ignoring case. A new context is made for every handshake, and the session is left as its only
 * holder. A failed handshake frees the session and closes the socket, so the object then has
 * neither.
 */
#include "network/ClientConnection.h"

#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "network/TlsHandshake.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// "@STRENGTH" makes OpenSSL order the allowed ciphers by key length, strongest first.
constexpr const char* kCipherList = "HIGH:MEDIUM:AES:@STRENGTH";
constexpr int kCommonNameSize = 256;

// Bytes are passed to tolower as unsigned char, so characters above 127 stay within its defined
// range.
std::string toLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The buffer starts empty, so a name without a common name yields an empty string; longer names
// are cut to fit the buffer.
std::string commonName(X509_NAME* name)
{
    char text[kCommonNameSize] = "";
    X509_NAME_get_text_by_NID(name, NID_commonName, text, sizeof(text));
    return text;
}

// Logs a failed handshake step; when the library left nothing in its error
// queue (the peer went away), the system's error stands in.
void logHandshakeFailure(int savedErrno)
{
    // ERR_peek_error only looks at the queue; the errors are then printed and cleared, so none are
    // carried into a later connection's report.
    if (ERR_peek_error() == 0) {
        TPN_LOG(TPN_ERROR, "TLS Connection Establishment failed : %s",
                savedErrno != 0 ? std::strerror(savedErrno) : "connection closed by peer");
        return;
    }
    ERR_print_errors_cb(SslConnection::PrintTlsError, nullptr);
    ERR_clear_error();
}

} // namespace

ClientConnection::ClientConnection(const sockaddr_in& remoteAddress, int socket, bool connect,
                                   const std::string& expectedName)
    : SslConnection(remoteAddress, socket), _connect(connect), _expectedName(expectedName)
{
}

bool ClientConnection::Connect(const sockaddr_in& remoteAddress)
{
    char addressText[kIpAddressTextSize] = "";
    IpAddressToString(remoteAddress.sin_addr.s_addr, addressText);
    int port = ntohs(remoteAddress.sin_port);
    // With _connect false nothing is done, not even TLS, yet success is still logged and returned.
    if (_connect) {
        if (connect(_socket, reinterpret_cast<const sockaddr*>(&remoteAddress),
                    sizeof(remoteAddress)) != 0) {
            TPN_LOG(TPN_ERROR, "Error in connect( %s:%d ): %ld", addressText, port,
                    static_cast<long>(errno));
            return false;
        }
        // Without a trusted CA file the connection stays plain TCP.
        if (!_trustedCaFile.IsEmpty() && !doTlsHandshake()) {
            // The session is freed and reset before the socket closes, so later code sees no TLS
            // on this object.
            SSL_free(_ssl);
            _ssl = nullptr;
            CloseSocket();
            return false;
        }
    }
    TPN_LOG(TPN_DEBUG, "Connection Established to (%s:%d) %s", addressText, port,
            _ssl != nullptr ? "using TLS" : "");
    return true;
}

// Any error here frees the partly built context and returns null, which makes doTlsHandshake fail.
SSL_CTX* ClientConnection::CreateTlsContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Error while allocating context");
        return nullptr;
    }
    // TLS 1.0 and 1.1 are refused by the system's TLS library and by servers.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A record without application data (a TLS 1.3 session ticket) must come
    // back to the reader as "would block"; with auto-retry the read would wait
    // inside the library and the abort callback would no longer be polled.
    SSL_CTX_clear_mode(context, SSL_MODE_AUTO_RETRY);
    // A server that closes the TCP connection without a TLS close is simply a
    // peer that closed.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_set_cipher_list(context, kCipherList) != 1) {
        TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Error while setting cipher list");
        SSL_CTX_free(context);
        return nullptr;
    }
    // A client certificate is presented only when both the key and the chain file are set; one
    // without the other sends none.
    if (!_privateKeyFile.IsEmpty() && !_certificateChainFile.IsEmpty()) {
        if (SSL_CTX_use_certificate_chain_file(context, _certificateChainFile.c_str()) != 1) {
            TPN_LOG(TPN_ERROR,
                    "ClientConnection::doTlsHandshake - Error loading certificate chain file %s",
                    _certificateChainFile.c_str());
            SSL_CTX_free(context);
            return nullptr;
        }
        if (SSL_CTX_use_PrivateKey_file(context, _privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Error loading private key file %s",
                    _privateKeyFile.c_str());
            SSL_CTX_free(context);
            return nullptr;
        }
    }
    if (!_trustedCaFile.IsEmpty() &&
        SSL_CTX_load_verify_locations(context, _trustedCaFile.c_str(), nullptr) != 1) {
        TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Error loading trusted CA file %s",
                _trustedCaFile.c_str());
        SSL_CTX_free(context);
        return nullptr;
    }
    // Leftover library errors from setup are cleared so that logHandshakeFailure's queue check
    // reflects only the handshake itself.
    ERR_clear_error();
    return context;
}

bool ClientConnection::doTlsHandshake()
{
    SSL_CTX* context = CreateTlsContext();
    if (context == nullptr)
        return false;
    TPN_ASSERT(NULL == _ssl);
    // SSL_free accepts null, so this is a no-op when no session exists.
    SSL_free(_ssl);
    _ssl = SSL_new(context);
    SSL_CTX_free(context); // the session keeps its own reference
    if (_ssl == nullptr) {
        TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Error while allocating SSL construct");
        return false;
    }
    // BIO_NOCLOSE keeps the socket open when the session is freed; the socket stays owned by
    // Connection.
    BIO* socketIo = BIO_new_socket(_socket, BIO_NOCLOSE);
    // On this failure _ssl stays allocated; Connect frees it on the false result.
    if (socketIo == nullptr) {
        TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Error while allocating BIO");
        return false;
    }
    // The same BIO serves reads and writes; the session takes ownership of it.
    SSL_set_bio(_ssl, socketIo, socketIo);
    return RunHandshake() && CheckPeerCertificate();
}

// Worked example: a receive time-out of 5 s and 250000 µs gives 5250 ms. A time-out of zero (none
// set) or a getsockopt failure gives kHandshakeLimitMs. Very large values are clamped to int's
// maximum.
int ClientConnection::HandshakeLimitMs() const
{
    timeval timeout{};
    socklen_t length = sizeof(timeout);
    if (getsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length) == 0) {
        long long ms = static_cast<long long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000;
        if (ms > 0)
            return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
    }
    return kHandshakeLimitMs;
}

bool ClientConnection::RunHandshake()
{
    int limitMs = HandshakeLimitMs();
    int savedErrno = 0;
    // SSL_connect is passed as the step to repeat, together with the limit, so the loop and its
    // timing live in runTlsHandshake.
    switch (runTlsHandshake(_ssl, _socket, limitMs, SSL_connect, &savedErrno)) {
    case TlsHandshakeResult::Done:
        return true;
    case TlsHandshakeResult::Failed:
        logHandshakeFailure(savedErrno);
        return false;
    case TlsHandshakeResult::TimedOut:
        TPN_LOG(TPN_ERROR, "ClientConnection::doTlsHandshake - Handshake timed out after %d ms", limitMs);
        return false;
    }
    // Reached only for a result value outside the three handled cases.
    return false;
}

bool ClientConnection::CheckPeerCertificate()
{
    // No verification mode is set, so the handshake completes whatever the
    // server presented; the decision is taken here.
    long verifyResult = SSL_get_verify_result(_ssl);
    // The verify result covers the chain check against the loaded CA file.
    _verifyFailed = verifyResult != X509_V_OK;
    if (_verifyFailed)
        TPN_LOG(TPN_ERROR, "TLS - Certificate Verification Failed : %s",
                X509_verify_cert_error_string(verifyResult));

    // get1 adds a reference, which X509_free releases after both names have been copied out.
    X509* certificate = SSL_get1_peer_certificate(_ssl);
    if (certificate == nullptr) {
        TPN_LOG(TPN_ERROR, "TLS - Remote Peer Certificate Missing");
        _verifyFailed = true;
        return false;
    }
    _peerSubjectName = commonName(X509_get_subject_name(certificate));
    _peerIssuerName = commonName(X509_get_issuer_name(certificate));
    X509_free(certificate);
    TPN_LOG(TPN_DEBUG, "TLS - Remote Peer Certificate Name : %s", _peerSubjectName.c_str());
    // Any certificate of the trusted CA would do if the name were not
    // enforced: a mismatch fails the connection.
    if (toLower(_peerSubjectName) != toLower(_expectedName)) {
        TPN_LOG(TPN_ERROR, "TLS - Remote Peer Certificate Name Mismatch - expected %s - got %s",
                _expectedName.c_str(), _peerSubjectName.c_str());
        _verifyFailed = true;
    }
    // _verifyFailed is set by whichever check failed, and stays set on the object after this
    // returns.
    return !_verifyFailed;
}
