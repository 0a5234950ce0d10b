// Real TCP sockets on 127.0.0.1 for the network tests.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace tpn_test {

// A listening TCP socket on 127.0.0.1 with a port the system chose.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t Port() const; // host byte order
    sockaddr_in Address() const;
    // The next connection, or -1 when none arrives within `timeoutMs`.
    int Accept(int timeoutMs = 5000);

private:
    int _socket;
    sockaddr_in _address;
};

// An address on 127.0.0.1 where nobody listens (connections are refused).
sockaddr_in closedLoopbackAddress();
// A new TCP socket, not connected.
int newTcpSocket();
// A new TCP socket connected to `address`, or -1.
int connectTo(const sockaddr_in& address);

// Both ends of one loopback TCP connection; the ends still open are closed
// by the destructor.
class ConnectedSockets {
public:
    ConnectedSockets();
    ~ConnectedSockets();
    ConnectedSockets(const ConnectedSockets&) = delete;
    ConnectedSockets& operator=(const ConnectedSockets&) = delete;

    int Client() const { return _client; }
    int Server() const { return _server; }
    // The caller takes the client end (and closes it).
    int ReleaseClient();
    void CloseServer();
    // Sends all bytes from the server end.
    void ServerSends(const std::string& bytes);
    // Whatever has arrived at the server end within `timeoutMs`, up to `limit` bytes.
    std::string ServerReceives(size_t limit, int timeoutMs = 2000);

private:
    int _client;
    int _server;
};

} // namespace tpn_test
