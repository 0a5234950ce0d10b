#include "xmpp/OrderlyTcpConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gloox/connectiondatahandler.h>
#include <gloox/mutexguard.h>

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

// Sends all of `data`; false on the first failed write.
bool sendAll(int socket, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t written = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool OrderlyTcpConnection::send(const std::string& data)
{
    bool sent = false;
    int error = 0;
    {
        gloox::util::MutexGuard guard(m_sendMutex);
        if (data.empty() || m_socket < 0)
            return false;
        sent = sendAll(m_socket, data);
        error = errno;
        m_totalBytesOut += static_cast<long>(data.size());
    }
    if (sent)
        return true;
    m_logInstance.err(gloox::LogAreaClassConnectionTCPBase,
                      "send() failed. errno: " + std::to_string(error) + ": " + std::strerror(error));
    // Outside the send lock: the handler's clean-up closes the socket only
    // when it can take that lock.
    if (m_handler)
        m_handler->handleDisconnect(this, gloox::ConnIoError);
    return false;
}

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
