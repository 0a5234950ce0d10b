/*
 * Layers an optional OpenSSL session over Connection: while _ssl is set, Recv and Send go through
 * SSL_read and SSL_write, and MapTlsResult turns their failures into the socket convention of 0 or
 * -1 with errno; with no session both fall through to Connection. Select answers at once while the
 * session holds decrypted bytes.
 */
#include "network/SslConnection.h"

#include "foundation/TpnLog.h"

#include <openssl/err.h>

#include <cerrno>
#include <string_view>

SslConnection::SslConnection(const sockaddr_in& remoteAddress, int socket)
    : Connection(remoteAddress, socket), _ssl(nullptr), _verifyFailed(false)
{
}

SslConnection::~SslConnection()
{
    // The session's socket I/O does not own the socket: Connection closes it.
    SSL_free(_ssl);
}

SSL* SslConnection::TakeTlsSession()
{
    SSL* session = _ssl;
    _ssl = nullptr;
    return session;
}

void SslConnection::SetCertificateFiles(const TpnUtf16String& privateKeyFile,
                                        const TpnUtf16String& certificateChainFile)
{
    _privateKeyFile = TpnAmbientString(privateKeyFile);
    _certificateChainFile = TpnAmbientString(certificateChainFile);
}

void SslConnection::SetTrustedCaFile(const TpnUtf16String& trustedCaFile)
{
    _trustedCaFile = TpnAmbientString(trustedCaFile);
}

int SslConnection::Recv(void* buffer, int size)
{
    if (_ssl == nullptr)
        return Connection::Recv(buffer, size);
    // Stale entries in the thread's error queue would make SSL_get_error misreport this call.
    ERR_clear_error();
    return MapTlsResult(SSL_read(_ssl, buffer, size));
}

int SslConnection::Send(const void* bytes, int size)
{
    if (_ssl == nullptr)
        return Connection::Send(bytes, size);
    ERR_clear_error();
    return MapTlsResult(SSL_write(_ssl, bytes, size));
}

int SslConnection::MapTlsResult(int result)
{
    if (result > 0)
        return result;
    // Saved before SSL_get_error and ERR_clear_error can change it; for SSL_ERROR_SYSCALL it is
    // the only clue.
    int savedErrno = errno;
    int error = SSL_get_error(_ssl, result);
    ERR_clear_error();
    switch (error) {
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        // A record that carried no application data (a session ticket, a key
        // update) or a socket time-out: the caller waits and comes back.
        errno = EWOULDBLOCK;
        return -1;
    case SSL_ERROR_SYSCALL:
        // A system-call failure with no errno, or one that looks retryable, means the socket ended
        // without a TLS close; ECONNRESET keeps callers from retrying it.
        errno = (savedErrno == 0 || savedErrno == EAGAIN || savedErrno == EWOULDBLOCK ||
                 savedErrno == EINTR)
                    ? ECONNRESET
                    : savedErrno;
        return -1;
    default:
        // Protocol and certificate failures carry no errno of their own.
        errno = EPROTO;
        return -1;
    }
}

int SslConnection::Select(bool wantRead, int milliseconds)
{
    if (_ssl != nullptr && SSL_pending(_ssl) > 0)
        return kDone;
    return Connection::Select(wantRead, milliseconds);
}

int SslConnection::PrintTlsError(const char* text, size_t length, void*)
{
    std::string_view entry(text, length);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\0'))
        entry.remove_suffix(1);
    TPN_LOG(TPN_ERROR, "TLS Connection Establishment failed : %s", std::string(entry).c_str());
    return 1; // go on with the next entry of the queue
}
