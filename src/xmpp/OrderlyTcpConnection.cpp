#include "xmpp/OrderlyTcpConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>

namespace {

// How long a closing connection waits for the server to close its side. A
// server that answers normally closes within a round trip; the bound keeps
// a silent one from holding up the worker thread's exit.
constexpr auto kServerCloseWait = std::chrono::milliseconds(1000);

// Reads and drops what `socket` receives until the peer has closed, the
// connection failed, or the wait is over.
void dropUntilPeerCloses(int socket)
{
    const auto deadline = std::chrono::steady_clock::now() + kServerCloseWait;
    char dropped[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return;
        if (::recv(socket, dropped, sizeof dropped, MSG_DONTWAIT) <= 0)
            return;
    }
}

} // namespace

void OrderlyTcpConnection::disconnect()
{
    if (socket() >= 0 && ::shutdown(socket(), SHUT_WR) == 0)
        dropUntilPeerCloses(socket());
    gloox::ConnectionTCPClient::disconnect();
}

gloox::ConnectionBase* OrderlyTcpConnection::newInstance() const
{
    return new OrderlyTcpConnection(m_handler, m_logInstance, m_server, m_port);
}
