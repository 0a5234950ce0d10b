// A one-connection server on 127.0.0.1 for the connection tests, running on
// its own thread: plain TCP or TLS with a certificate the test made. Every
// wait it does is bounded, so a failing test never hangs.
#pragma once

#include "network/LoopbackSockets.h"
#include "network/TestCertificates.h"

#include <netinet/in.h>

#include <atomic>
#include <thread>

namespace tpn_test {

class TlsTestServer {
public:
    enum class Mode {
        TcpEcho,   // plain TCP, sends back what it receives
        TcpSilent, // plain TCP, never says anything
        TlsEcho,   // TLS, sends back what it receives
        TlsIdle,   // TLS, sends nothing after the handshake (a TLS 1.3 server still sends its session tickets)
    };

    // `identity` is needed for the TLS modes; with `requestClientCertificate`
    // the server asks the client for a certificate (and accepts any).
    TlsTestServer(Mode mode, const KeyAndCertificate* identity = nullptr,
                  bool requestClientCertificate = false);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    sockaddr_in Address() const { return _listener.Address(); }
    // Waits for the server thread to end (the client must have closed).
    void Finish();
    // After Finish: whether the TLS handshake completed, and whether the
    // client presented a certificate in it.
    bool HandshakeCompleted() const { return _handshakeCompleted; }
    bool ClientPresentedCertificate() const { return _clientPresentedCertificate; }

private:
    void Run();
    void ServeTls(int connection);
    static void ServeTcp(int connection, bool echo);

    Mode _mode;
    const KeyAndCertificate* _identity;
    bool _requestClientCertificate;
    LoopbackListener _listener;
    std::atomic<bool> _handshakeCompleted{false};
    std::atomic<bool> _clientPresentedCertificate{false};
    std::thread _thread;
};

} // namespace tpn_test
