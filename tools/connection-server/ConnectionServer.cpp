/*
 * Runs a peer-pairing server. Start loads the optional account list and TLS context, binds a TCP
 * listener and a UDP socket, then starts an accept thread and a probe thread. The accept thread
 * gives each connection a PeerSession on its own thread; the sessions share the options, accounts,
 * broker, active peer table, ports and stop flag through one ServerContext. The probe thread
 * passes each UDP probe's token and sender to the broker. Stop sets the flag, joins both loops and
 * all sessions, then closes the sockets.
 */
#include "ConnectionServer.h"

#include "PeerSession.h"
#include "UdpProbe.h"
#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The poll timeout bounds how long either loop takes to notice _stop: about 200 ms at most.
constexpr int kPollMs = 200;
constexpr int kListenBacklog = 64;
// Large enough for any IPv4 UDP datagram, so recvfrom does not truncate one.
constexpr int kMaxDatagram = 65536;

// A socket of `type` bound to address:port (host order port); -1 with `error` set.
int bindSocket(int type, const std::string& address, uint16_t port, std::string& error)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Port 0 lets the system choose; boundPort reads the actual port back afterwards.
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return -1;
    }
    int socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int on = 1;
    // SO_REUSEADDR, set only on the listener, lets a restarted server rebind its TCP port while
    // old connections linger.
    if (type == SOCK_STREAM)
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Short-circuiting calls listen only for stream sockets; any failing step closes the socket
    // and reports errno from that step.
    if (socket < 0 || bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        (type == SOCK_STREAM && listen(socket, kListenBacklog) != 0)) {
        error = "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (socket >= 0)
            close(socket);
        return -1;
    }
    return socket;
}

uint16_t boundPort(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

} // namespace

ConnectionServer::ConnectionServer(const ServerOptions& options)
    : _options(options), _activePeers(std::chrono::seconds(options.activeGraceS))
{
}

ConnectionServer::~ConnectionServer()
{
    Stop();
    SSL_CTX_free(_tls);
}

bool ConnectionServer::Start(std::string& error)
{
    initializeWinsock();
    // Without an accounts file the list stays empty and accepts every login.
    if (!_options.accountsFile.empty() && !_accounts.Load(_options.accountsFile, error))
        return false;
    // _tls stays null for plain TCP; each session receives it through the context.
    if (_options.tls && (_tls = createServerTlsContext(_options, error)) == nullptr)
        return false;
    _listener = bindSocket(SOCK_STREAM, _options.listenAddress, _options.tcpPort, error);
    if (_listener < 0)
        return false;
    _udpSocket = bindSocket(SOCK_DGRAM, _options.listenAddress, _options.udpPort, error);
    // A failed UDP bind closes the already bound listener, so a failed Start leaves no socket
    // open.
    if (_udpSocket < 0) {
        close(_listener);
        _listener = -1;
        return false;
    }
    // Ports are read back before the threads start, since the accept loop puts them into the
    // context.
    _tcpPort = boundPort(_listener);
    _udpPort = boundPort(_udpSocket);
    _acceptThread = std::thread(&ConnectionServer::AcceptLoop, this);
    _probeThread = std::thread(&ConnectionServer::ProbeLoop, this);
    TPN_LOG(TPN_INFO, "Connection server on %s, TCP port %u (%s), UDP port %u", _options.listenAddress.c_str(),
            _tcpPort, _tls != nullptr ? "TLS" : "plain", _udpPort);
    return true;
}

void ConnectionServer::Stop()
{
    // The flag is set before joining, so both loops exit within one poll timeout.
    _stop = true;
    if (_acceptThread.joinable())
        _acceptThread.join();
    if (_probeThread.joinable())
        _probeThread.join();
    // This joins any sessions left over; after the accept loop's own final join the list is
    // already empty.
    JoinSessions(true);
    // Sockets close only after every thread using them has been joined; resetting them to -1 keeps
    // the destructor's second Stop from closing them twice.
    for (int* socket : {&_listener, &_udpSocket}) {
        if (*socket != -1)
            close(*socket);
        *socket = -1;
    }
}

void ConnectionServer::AcceptLoop()
{
    ServerContext context{_options, _tls, _accounts, _broker, _activePeers, _tcpPort, _udpPort, _stop};
    while (!_stop) {
        // Finished sessions are reaped at least every 200 ms, so the list does not grow with past
        // connections.
        JoinSessions(false);
        pollfd entry{_listener, POLLIN, 0};
        // Timeouts and poll errors both loop back to recheck _stop.
        if (poll(&entry, 1, kPollMs) <= 0)
            continue;
        sockaddr_in remote{};
        socklen_t length = sizeof(remote);
        int socket = accept4(_listener, reinterpret_cast<sockaddr*>(&remote), &length, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // The flag is shared by the session thread and the list entry and is set only after Run
        // returns, so JoinSessions(false) joins only threads that are about to end.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([&context, socket, remote, finished] {
            PeerSession(context, socket, remote).Run();
            *finished = true;
        });
        _sessions.push_back({std::move(thread), finished});
    }
    // The sessions use the context on this thread's stack: they end first.
    JoinSessions(true);
}

void ConnectionServer::JoinSessions(bool all)
{
    for (auto session = _sessions.begin(); session != _sessions.end();) {
        if (all || *session->finished) {
            session->thread.join();
            session = _sessions.erase(session);
        } else {
            ++session;
        }
    }
}

void ConnectionServer::ProbeLoop()
{
    // One buffer, allocated once, is reused for every datagram.
    std::vector<unsigned char> datagram(kMaxDatagram);
    while (!_stop) {
        pollfd entry{_udpSocket, POLLIN, 0};
        if (poll(&entry, 1, kPollMs) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t size = recvfrom(_udpSocket, datagram.data(), datagram.size(), 0,
                                reinterpret_cast<sockaddr*>(&from), &length);
        // Receive errors and empty datagrams are skipped.
        if (size <= 0)
            continue;
        std::string fromText;
        sockaddrToString(from, fromText);
        UdpResponse probe;
        if (!parseUdpProbe(datagram.data(), static_cast<size_t>(size), probe)) {
            TPN_LOG(TPN_WARNING, "Unreadable datagram of %zd bytes from %s", size, fromText.c_str());
            continue;
        }
        // Only the log line differs: an unknown token is noted at debug level and the loop goes
        // on.
        if (!_broker.ObserveUdp(probe.udpToken, from))
            TPN_LOG(TPN_DEBUG, "UdpResponse with an unknown token from %s", fromText.c_str());
        else
            TPN_LOG(TPN_DEBUG, "UdpResponse (%s side) from %s", probe.server ? "serving" : "browsing",
                    fromText.c_str());
    }
}
