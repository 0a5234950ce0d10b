// The TLS handshake of either side on a connected socket, bounded by a
// deadline. The socket is non-blocking while the handshake runs, so that the
// deadline holds even on a socket without a time-out, and gets its previous
// mode back afterwards.
#pragma once

#include <openssl/ssl.h>

enum class TlsHandshakeResult { Done, Failed, TimedOut };

// Runs `step` (SSL_connect or SSL_accept) on `ssl`, whose I/O goes to
// `socket`, until it completes, fails or `limitMs` milliseconds have passed.
// When it failed, the library's error queue is left for the caller to report
// and `failedErrno`, if given, holds errno as the failing step left it (0 when
// the step set none).
TlsHandshakeResult runTlsHandshake(SSL* ssl, int socket, int limitMs, int (*step)(SSL*),
                                   int* failedErrno = nullptr);
