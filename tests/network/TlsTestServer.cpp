/*
 * Runs a server thread that accepts one loopback connection and serves it as plain TCP or TLS
 * according to its mode. The thread starts in the constructor, waits at most 5 s for a client and
 * gives the connection 5 s receive and send timeouts, so every blocking call ends. The handshake
 * flags are atomics that the thread writes and the test reads after Finish has joined the thread.
 */
#include "network/TlsTestServer.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tpn_test {

namespace {

constexpr int kWaitLimitSeconds = 5;

// Returning 1 accepts the client's certificate whatever the chain check found.
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

} // namespace

TlsTestServer::TlsTestServer(Mode mode, const KeyAndCertificate* identity,
                             bool requestClientCertificate)
    : _mode(mode),
      _identity(identity),
      _requestClientCertificate(requestClientCertificate)
{
    // The thread is started in the constructor body, after every member has been built, so Run
    // sees the listener and the mode ready.
    _thread = std::thread([this] { Run(); });
}

TlsTestServer::~TlsTestServer()
{
    Finish();
}

void TlsTestServer::Finish()
{
    // The joinable check lets Finish and the destructor both call it without joining twice.
    if (_thread.joinable())
        _thread.join();
}

void TlsTestServer::Run()
{
    int connection = _listener.Accept(kWaitLimitSeconds * 1000);
    if (connection < 0)
        return;
    // Without these timeouts, recv or SSL_read would block forever on a client that neither sends
    // nor closes.
    timeval timeout{kWaitLimitSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    switch (_mode) {
    case Mode::TcpEcho:
        ServeTcp(connection, true);
        break;
    case Mode::TcpSilent:
        ServeTcp(connection, false);
        break;
    case Mode::TlsEcho:
    case Mode::TlsIdle:
        ServeTls(connection);
        break;
    }
    close(connection);
}

void TlsTestServer::ServeTcp(int connection, bool echo)
{
    char buffer[8192];
    ssize_t count;
    while ((count = recv(connection, buffer, sizeof(buffer), 0)) > 0) {
        if (echo)
            send(connection, buffer, static_cast<size_t>(count), MSG_NOSIGNAL);
    }
}

void TlsTestServer::ServeTls(int connection)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, _identity->certificate.get());
    SSL_CTX_use_PrivateKey(context, _identity->key.get());
    if (_requestClientCertificate)
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, acceptAnyCertificate);
    SSL* ssl = SSL_new(context);
    // SSL_new holds its own reference to the context, so freeing the context here does not end it.
    SSL_CTX_free(context);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
        _handshakeCompleted = true;
        _clientPresentedCertificate = SSL_get0_peer_certificate(ssl) != nullptr;
        char buffer[8192];
        int count;
        // In TlsIdle mode, whatever arrives is read and dropped until the client closes or the
        // timeout ends the read.
        while ((count = SSL_read(ssl, buffer, sizeof(buffer))) > 0) {
            if (_mode == Mode::TlsEcho)
                SSL_write(ssl, buffer, count);
        }
    }
    SSL_free(ssl);
}

} // namespace tpn_test
