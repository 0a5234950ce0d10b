/*
 * Drives a TLS handshake step, such as SSL_connect or SSL_accept, on a socket switched to
 * non-blocking mode, polling for the direction the library asks for until the step succeeds, fails
 * or the limit runs out; the socket's original flags are restored on every exit.
 */
#include "network/TlsHandshake.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

TlsHandshakeResult runTlsHandshake(SSL* ssl, int socket, int limitMs, int (*step)(SSL*), int* failedErrno)
{
    int flags = fcntl(socket, F_GETFL);
    fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    TlsHandshakeResult outcome = TlsHandshakeResult::Done;
    while (true) {
        ERR_clear_error();
        errno = 0;
        int result = step(ssl);
        if (result == 1)
            break;
        // Kept before SSL_get_error can change it; errno was zeroed before the step, so a failure
        // that set none reports 0.
        int stepErrno = errno;
        int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            if (failedErrno != nullptr)
                *failedErrno = stepErrno;
            outcome = TlsHandshakeResult::Failed;
            break;
        }
        auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            outcome = TlsHandshakeResult::TimedOut;
            break;
        }
        pollfd entry{socket, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        // poll's result is not checked: the step runs again and reports any socket failure.
        poll(&entry, 1, static_cast<int>(remaining.count()));
    }
    fcntl(socket, F_SETFL, flags);
    return outcome;
}
