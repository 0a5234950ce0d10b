#include "network/LoopbackSockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace tpn_test {

// _address is zeroed, so sin_port is 0 and bind lets the system pick a free port. getsockname then
// writes the chosen port back into _address, which is what Port and Address report.
LoopbackListener::LoopbackListener() : _socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), _address{}
{
    _address.sin_family = AF_INET;
    _address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(_address);
    if (bind(_socket, reinterpret_cast<sockaddr*>(&_address), sizeof(_address)) != 0 ||
        listen(_socket, 8) != 0 ||
        getsockname(_socket, reinterpret_cast<sockaddr*>(&_address), &length) != 0)
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
}

LoopbackListener::~LoopbackListener()
{
    close(_socket);
}

uint16_t LoopbackListener::Port() const
{
    return ntohs(_address.sin_port);
}

sockaddr_in LoopbackListener::Address() const
{
    return _address;
}

int LoopbackListener::Accept(int timeoutMs)
{
    pollfd entry{_socket, POLLIN, 0};
    // poll returns 0 on timeout and -1 on error; both are reported as -1 without calling accept4,
    // so Accept never blocks past timeoutMs.
    if (poll(&entry, 1, timeoutMs) != 1)
        return -1;
    return accept4(_socket, nullptr, nullptr, SOCK_CLOEXEC);
}

sockaddr_in closedLoopbackAddress()
{
    // The listener is closed when it goes out of scope at return, so the copied address names a
    // port with no listener.
    LoopbackListener gone;
    return gone.Address();
}

int newTcpSocket()
{
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int connectTo(const sockaddr_in& address)
{
    int client = newTcpSocket();
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(client);
        return -1;
    }
    return client;
}

ConnectedSockets::ConnectedSockets() : _client(-1), _server(-1)
{
    // The listener lives only for this constructor; closing it does not affect the connection that
    // has already been accepted.
    LoopbackListener listener;
    _client = connectTo(listener.Address());
    _server = listener.Accept();
    if (_client == -1 || _server == -1)
        ADD_FAILURE() << "cannot connect on 127.0.0.1";
}

ConnectedSockets::~ConnectedSockets()
{
    if (_client != -1)
        close(_client);
    CloseServer();
}

int ConnectedSockets::ReleaseClient()
{
    int client = _client;
    _client = -1;
    return client;
}

void ConnectedSockets::CloseServer()
{
    if (_server != -1)
        close(_server);
    _server = -1;
}

void ConnectedSockets::ServerSends(const std::string& bytes)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as a failed send instead of a SIGPIPE. On the
        // first failure ASSERT_GT returns from this function, leaving the rest of the bytes
        // unsent.
        ssize_t sent = send(_server, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        ASSERT_GT(sent, 0) << "send from the server end failed";
        offset += static_cast<size_t>(sent);
    }
}

std::string ConnectedSockets::ServerReceives(size_t limit, int timeoutMs)
{
    std::string received;
    // There is one deadline for the whole call. Each poll waits only for the time left, so a
    // trickle of small pieces cannot stretch the wait past timeoutMs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.size() < limit) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{_server, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1)
            break;
        char buffer[65536];
        // Reading at most what is still missing keeps the result within limit. A count of 0 (the
        // peer closed) or an error ends the loop and returns what arrived so far.
        ssize_t count = recv(_server, buffer, std::min(sizeof(buffer), limit - received.size()), 0);
        if (count <= 0)
            break;
        received.append(buffer, static_cast<size_t>(count));
    }
    return received;
}

} // namespace tpn_test
