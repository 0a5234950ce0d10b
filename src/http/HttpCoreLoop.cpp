// The connection side of HttpCore: opening the port, the poll loop over the
// listening socket and the connections, reading heads and writing answers.
#include "http/HttpCore.h"

#include "foundation/TpnLog.h"
#include "http/HttpCoreClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kListenBacklog = 128;

// This is the default clock. Being monotonic, wall-clock changes do not move the idle or
// stalled-output timers.
int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isLoopback(uint32_t address)
{
    return (ntohl(address) >> 24) == 127;
}

// Bytes that came while the loop was busy (a long answer being built) are a
// request, not idleness.
bool hasUnreadInput(int socket)
{
    // MSG_PEEK leaves the byte in the socket for handleExisting to read. A result of 0 (peer
    // closed) or an error counts as no input, so the idle close goes ahead.
    char byte;
    return recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

} // namespace

// The listener is non-blocking so that Accept returns at once when a connection vanished between
// poll and accept. A failed SO_REUSEADDR is only logged. getsockname reads back the port the
// system picked when 0 was asked for.
std::unique_ptr<HttpCore> HttpCore::Create(int port)
{
    int listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
        return nullptr;
    int on = 1;
    if (setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        TPN_LOG(TPN_ERROR, "setsocketopt() failed. Socket error %d on port %d", errno, port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof(address);
    int flags = fcntl(listenSocket, F_GETFL);
    if (flags < 0 || fcntl(listenSocket, F_SETFL, flags | O_NONBLOCK) != 0 ||
        bind(listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenSocket, kListenBacklog) != 0 ||
        getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listenSocket);
        return nullptr;
    }
    return std::unique_ptr<HttpCore>(new HttpCore(listenSocket, ntohs(address.sin_port)));
}

HttpCore::HttpCore(int listenSocket, int port) : _listenSocket(listenSocket), _port(port), _clock(steadyMilliseconds)
{
}

// Connections taken out with DetachClient are no longer in the list, so they stay open. The
// listening socket is closed unless TakeListenSocket returned it.
HttpCore::~HttpCore()
{
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    for (const std::unique_ptr<HttpCoreClient>& client : _clients)
        close(client->socket);
    _clients.clear();
    if (_listenSocket >= 0)
        close(_listenSocket);
}

int HttpCore::TakeListenSocket()
{
    int socket = _listenSocket;
    // -1 keeps the destructor from closing a socket the caller now owns, and makes a second call
    // return -1.
    _listenSocket = -1;
    return socket;
}

int64_t HttpCore::Now() const
{
    return _clock();
}

// Each pass does the same steps in order. BuildPollSet first drops idle and stalled connections.
// Then comes the poll, then reads and writes, then a count of connections still holding output,
// and last the idle function. _stopping is cleared on entry so Run can be called again. Once
// stopping, no accepts or reads happen and the loop only drains output, limited by the shorter
// stalled rule.
int HttpCore::Run(std::chrono::milliseconds timeout)
{
    _stopping = false;
    size_t pendingWrites = 0;
    do {
        std::vector<pollfd> entries;
        BuildPollSet(entries);
        int ready = poll(entries.data(), entries.size(), static_cast<int>(timeout.count()));
        // EINTR leaves ready at -1. The dispatch loop is skipped and the pass simply repeats.
        if (ready < 0 && errno != EINTR) {
            TPN_LOG(TPN_ERROR, "(select) poll failed, errno %d", errno);
            _stopping = true;
            return -1;
        }
        for (int i = 0; ready > 0 && i < static_cast<int>(entries.size()); ++i) {
            const pollfd& entry = entries[i];
            if (entry.revents == 0)
                continue;
            if (entry.fd == _listenSocket) {
                Accept();
                continue;
            }
            // poll reports POLLHUP and POLLERR even when they were not asked for. Each is sent to
            // the read or write path that was asked for, where recv or send then fails and the
            // connection is removed.
            constexpr short kTrouble = POLLHUP | POLLERR;
            if ((entry.events & POLLIN) && (entry.revents & (POLLIN | kTrouble)))
                handleExisting(entry.fd);
            // After handleExisting removed the client, WriteClient finds no client for the socket
            // and returns.
            if ((entry.events & POLLOUT) && (entry.revents & (POLLOUT | kTrouble)))
                WriteClient(entry.fd);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
            pendingWrites = std::count_if(_clients.begin(), _clients.end(),
                                          [](const std::unique_ptr<HttpCoreClient>& client) { return !client->output.empty(); });
        }
        if (_idleFunction && !_idleFunction())
            _stopping = true;
    } while (!_stopping || pendingWrites > 0);
    return 0;
}

// Three rules apply here. A closing connection with nothing left to write is removed. A quiet
// non-subscriber is removed after kIdleCloseMs. A connection whose output has not moved is removed
// after stalledOutputMs (30000 ms by default), or after kIdleCloseMs while the loop is stopping.
void HttpCore::CloseInactiveLocked(int64_t now)
{
    for (size_t i = 0; i < _clients.size();) {
        HttpCoreClient& client = *_clients[i];
        bool remove = false;
        if (client.output.empty()) {
            if (client.closing) {
                remove = true;
            } else if (!client.subscriber && now - client.idleSinceMs >= kIdleCloseMs &&
                       !hasUnreadInput(client.socket)) {
                TPN_LOG(TPN_INFO, "HttpServer: closing idle connection on socket %d", client.socket);
                remove = true;
            }
        } else if (now - client.lastProgressMs >= (_stopping ? kIdleCloseMs : _limits.stalledOutputMs)) {
            // Queued answers are held for a client that takes them, not for
            // one that takes nothing; a stopping loop waits less.
            TPN_LOG(TPN_WARNING,
                    "HttpServer: dropping connection on socket %d that takes no output (%zu bytes unsent for %lld ms)",
                    client.socket, client.output.size() - client.writeOffset,
                    static_cast<long long>(now - client.lastProgressMs));
            remove = true;
        }
        if (remove)
            RemoveLocked(i);
        else
            ++i;
    }
}

void HttpCore::BuildPollSet(std::vector<pollfd>& entries)
{
    // Cleanup runs first so the poll set never holds a socket removed in this pass.
    int64_t now = Now();
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    CloseInactiveLocked(now);
    entries.reserve(_clients.size() + 1);
    if (!_stopping)
        entries.push_back(pollfd{_listenSocket, POLLIN, 0});
    for (const std::unique_ptr<HttpCoreClient>& client : _clients) {
        short events = 0;
        // Reads stop while stopping, for a connection that is closing, or once the input holds
        // kMaxRequestHeadSize bytes. Reads still go on while an answer is pending: ServeInput
        // holds the next head back.
        if (!_stopping && !client->closing && client->input.size() < kMaxRequestHeadSize)
            events |= POLLIN;
        if (!client->output.empty())
            events |= POLLOUT;
        // A connection asking for nothing (for example a closing one still writing nothing) is
        // left out of the poll set.
        if (events != 0)
            entries.push_back(pollfd{client->socket, events, 0});
    }
}

bool HttpCore::MakeRoomLocked()
{
    // The one that has waited longest since its accept or its last answer;
    // in accept order among equals.
    auto oldest = _clients.end();
    for (auto c = _clients.begin(); c != _clients.end(); ++c) {
        const HttpCoreClient& client = **c;
        if (client.subscriber || !client.output.empty())
            continue;
        // The strict < keeps the earliest-accepted connection on ties. Subscribers and connections
        // with output pending are never chosen.
        if (oldest == _clients.end() || client.idleSinceMs < (*oldest)->idleSinceMs)
            oldest = c;
    }
    if (oldest == _clients.end())
        return false;
    LogClosedAtBound("the connection that waited longest for a request head", (*oldest)->socket);
    RemoveLocked(static_cast<size_t>(oldest - _clients.begin()));
    return true;
}

// Worked example: closures at 5000, 5300, 5800 and 6200 ms. The first is logged with a count of 1.
// The next two only raise the counter. At 6200, 1200 ms have passed, so a count of 3 is logged and
// the counter resets.
void HttpCore::LogClosedAtBound(const char* what, int socket)
{
    ++_closedAtBoundUnlogged;
    const int64_t now = Now();
    if (_boundLoggedMs >= 0 && now - _boundLoggedMs < 1000)
        return;
    TPN_LOG(TPN_WARNING,
            "HttpServer: %zu connections held: closed %s, on socket %d (%zu closed at the bound since the last report)",
            _limits.maxClients, what, socket, _closedAtBoundUnlogged);
    _boundLoggedMs = now;
    _closedAtBoundUnlogged = 0;
}

bool HttpCore::IsPeerAllowed(int socket, uint32_t peerAddress)
{
    // Loopback is checked first, then a peer equal to the connection's local address. A failed
    // getsockname falls through to the remote rule, which local-only overrides.
    if (isLoopback(peerAddress))
        return true;
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        local.sin_addr.s_addr == peerAddress)
        return true;
    return !_localOnly && _remotePeersAllowed && _remotePeersAllowed();
}

void HttpCore::Accept()
{
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    // There is one accept per readable event. Further waiting connections are taken in later
    // passes.
    int socket = accept4(_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            TPN_LOG(TPN_ERROR, "httpd accept error: %d", errno);
        return;
    }
    char address[INET_ADDRSTRLEN] = "";
    if (inet_ntop(AF_INET, &peer.sin_addr, address, sizeof(address)) == nullptr)
        address[0] = '\0';
    // The peer is checked before the connection enters the list or anything is read from it.
    if (!IsPeerAllowed(socket, peer.sin_addr.s_addr)) {
        TPN_LOG(TPN_INFO, "HttpServer: refused connection from %s", address);
        close(socket);
        return;
    }
    int sendBufferSize = 0;
    socklen_t sizeLength = sizeof(sendBufferSize);
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, &sizeLength) != 0) {
        TPN_LOG(TPN_ERROR, "httpd error!! Could not retrieve the socket buffer size");
        TPN_ASSERT(0);
        close(socket);
        return;
    }
    // The recorded size is 131072 when the buffer was already that large or raising it succeeded.
    // Otherwise it is the smaller size read back, and std::max keeps the write piece at least one
    // byte.
    if (sendBufferSize >= kSendBufferSize ||
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &kSendBufferSize, sizeof(kSendBufferSize)) == 0)
        sendBufferSize = kSendBufferSize;
    auto client = std::make_unique<HttpCoreClient>();
    client->socket = socket;
    client->sendBufferSize = std::max(sendBufferSize, 1);
    client->address = address;
    // idleSinceMs starts at accept, so a newcomer ranks last for MakeRoomLocked.
    client->idleSinceMs = client->lastProgressMs = Now();
    {
        std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
        // At the bound the newcomer is set up first. Only when no held connection can give way is
        // the newcomer itself closed.
        if (_clients.size() >= _limits.maxClients && !MakeRoomLocked()) {
            LogClosedAtBound("the new connection, every other one waiting for its output or a broadcast", socket);
            close(socket);
            return;
        }
        _clients.push_back(std::move(client));
    }
    TPN_LOG(TPN_INFO, "HttpServer: accepted new connection on socket %d", socket);
}

void HttpCore::handleExisting(int socket)
{
    // A single recv takes at most kMaxRequestHeadSize bytes. Any further input waits for the next
    // pass.
    char buffer[kMaxRequestHeadSize];
    ssize_t received = recv(socket, buffer, sizeof(buffer), MSG_DONTWAIT);
    // errno is saved right after recv, because taking the lock and logging may change it before it
    // is read.
    int error = errno;
    {
        std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
        HttpCoreClient* client = FindLocked(socket);
        if (client == nullptr)
            return;
        if (received == 0) {
            TPN_LOG(TPN_INFO, "Client closed connection in handleExisting()");
            // A client that closed its side after a request still gets the
            // answer: only a connection with nothing left to write goes now.
            client->input.clear();
            client->closing = true;
            if (client->output.empty())
                RemoveClient(socket);
            return;
        }
        if (received < 0) {
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                return;
            if (error != ECONNRESET && error != ECONNABORTED)
                TPN_LOG(TPN_ERROR, "Socket error on recv() in handleExisting() = %d", error);
            RemoveClient(socket);
            return;
        }
        client->input.append(buffer, static_cast<size_t>(received));
    }
    ServeInput(socket);
}

void HttpCore::ServeInput(int socket)
{
    // Pipelined heads are served one at a time. The loop returns as soon as an answer is pending,
    // and WriteClient calls back once that answer is written.
    while (true) {
        std::string head;
        std::string address;
        bool tooLong = false;
        {
            std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
            HttpCoreClient* client = FindLocked(socket);
            // A closing connection gets no further heads, and neither does one whose previous
            // answer is still queued.
            if (client == nullptr || client->closing || !client->output.empty())
                return;
            size_t end = FindRequestHeadEnd(client->input);
            if (end == std::string::npos) {
                // With no head end found and kMaxRequestHeadSize bytes held, the input is dropped.
                // The client then gets a 400 and its connection closes.
                if (client->input.size() < kMaxRequestHeadSize)
                    return; // the rest of the head has not come yet
                tooLong = true;
                client->input.clear();
            } else {
                head = client->input.substr(0, end);
                client->input.erase(0, end);
            }
            address = client->address;
        }
        if (tooLong) {
            BeginRequest(socket, address);
            HttpdError("Request head longer than " + std::to_string(kMaxRequestHeadSize) + " bytes");
            RefuseRequest();
            EndRequest(socket, true);
            return;
        }
        // The lock is not held while the handler runs, so other threads can queue to clients
        // during a long answer.
        HandleHead(socket, address, head);
        std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
        if (HttpCoreClient* client = FindLocked(socket); client != nullptr && client->output.empty())
            client->idleSinceMs = Now(); // a request without an answer (a subscription)
    }
}

void HttpCore::WriteClient(int socket)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
        HttpCoreClient* client = FindLocked(socket);
        if (client == nullptr || client->output.empty())
            return;
        int64_t now = Now();
        // Pieces are at most sendBufferSize bytes. writeOffset keeps the position across passes,
        // so a partial send resumes where it stopped.
        while (client->writeOffset < client->output.size()) {
            size_t piece = std::min(client->output.size() - client->writeOffset,
                                    static_cast<size_t>(client->sendBufferSize));
            // MSG_NOSIGNAL makes a peer that has gone away fail with an error rather than raise
            // SIGPIPE.
            ssize_t sent = send(socket, client->output.data() + client->writeOffset, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return; // the rest goes in a later pass
                TPN_LOG(TPN_WARNING, "lost connection to client, errno %d", errno);
                RemoveClient(socket);
                return;
            }
            client->writeOffset += static_cast<size_t>(sent);
            // Each successful send, even a partial one, counts as progress for the stalled-output
            // rule.
            client->lastProgressMs = now;
        }
        // Released rather than kept for the next answer: a listing's
        // megabytes would otherwise stay with the connection.
        std::string().swap(client->output);
        client->writeOffset = 0;
        // The keep-alive timer of kIdleCloseMs runs from the moment the answer finished going out.
        client->idleSinceMs = now;
        if (client->closing) {
            RemoveClient(socket);
            return;
        }
    }
    // This runs outside the lock. A head that arrived while the answer was being written is served
    // now.
    ServeInput(socket); // a head that waited for this answer to go out
}
