/*
 * Wraps the BSD socket calls the program uses for IPv4: process start-up, numeric text for
 * addresses and MAC bytes, and creating, binding, time-out setting and connecting of sockets. A
 * failing system call is logged with errno and reported as false, null or -1. connectTcpSocket
 * builds on the rest: it creates the socket, sets both time-outs, connects, then calls
 * createBoundSocket on the open socket only to read the local address the system picked.
 */
#include "network/SocketUtils.h"

#include "foundation/TpnLog.h"
#include "platform/BrokenPipeSignal.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int kTcpProtocol = 6;
constexpr int kConnectTimeoutSeconds = 60;

long lastSocketError()
{
    return errno;
}

bool setTimeoutOption(int socket, int option, int seconds)
{
    // Value-initialised so tv_usec is 0 and the time-out is whole seconds.
    timeval timeout{};
    timeout.tv_sec = seconds; // seconds × 1000 ms, exactly
    return setsockopt(socket, SOL_SOCKET, option, &timeout, sizeof(timeout)) == 0;
}

// NI_NUMERICHOST asks for the numeric form only, so no name lookup runs; false on any getnameinfo
// error.
bool numericHostText(const sockaddr_in& address, char* buffer, socklen_t size)
{
    return getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof(address), buffer, size,
                       nullptr, 0, NI_NUMERICHOST) == 0;
}

} // namespace

// Calls IgnoreBrokenPipeSignal and drops its result, so the answer is true whatever that reports.
bool initializeWinsock()
{
    (void)IgnoreBrokenPipeSignal();
    return true;
}

char* IpAddressToString(uint32_t address, char* buffer)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = address;
    return numericHostText(socketAddress, buffer, kIpAddressTextSize) ? buffer : nullptr;
}

bool sockaddrToString(const sockaddr_in& address, std::string& text)
{
    char host[NI_MAXHOST];
    if (!numericHostText(address, host, sizeof(host)))
        return false;
    // Room for ':', up to five digits and the terminator; ntohs turns the stored network-order
    // port into its number, so a port stored as htons(8080) prints as ":8080".
    char port[8];
    std::snprintf(port, sizeof(port), ":%u", static_cast<unsigned>(ntohs(address.sin_port)));
    text = std::string(host) + port;
    return true;
}

void formatMacAddress(const unsigned char* bytes, int count, std::string& text)
{
    text.clear();
    // Two upper-case hex digits per byte, ':' before every byte but the first: bytes 0x0A, 0xFF
    // give "0A:FF"; a count of 0 leaves text empty.
    for (int i = 0; i < count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        if (i > 0)
            text += ':';
        text += digits;
    }
}

bool createBoundSocket(sockaddr_in& boundAddress, int& socket, int protocol, uint32_t localAddress)
{
    // An existing socket is neither created nor bound; only its local address is read below.
    if (socket == -1) {
        int created = protocol == kTcpProtocol
                          ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                          : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
        if (created < 0) {
            TPN_LOG(TPN_ERROR, "FATAL ERROR - Cannot create socket with error %ld", lastSocketError());
            return false;
        }
        TPN_LOG(TPN_INFO, "Created socket %d", created);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = localAddress;
        // Port 0 in `local` lets the system choose a free port, which getsockname reads back
        // below.
        if (bind(created, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            TPN_LOG(TPN_ERROR, "FATAL ERROR - Cannot bind socket %d with error %ld", created,
                    lastSocketError());
            // Nobody else knows this socket yet: do not leave it open.
            close(created);
            return false;
        }
        socket = created;
    }
    socklen_t length = sizeof(boundAddress);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&boundAddress), &length) != 0) {
        TPN_LOG(TPN_ERROR, "FATAL ERROR - Getsockname for socket %d failed with error %ld", socket,
                lastSocketError());
        return false;
    }
    std::string text;
    sockaddrToString(boundAddress, text);
    TPN_LOG(TPN_INFO, "Socket %d is bound to port %s", socket, text.c_str());
    return true;
}

bool setSocketReceiveTimeout(int seconds, int socket)
{
    TPN_LOG(TPN_DEBUG, "Setting socket %d receive timeout to %d seconds", socket, seconds);
    if (!setTimeoutOption(socket, SO_RCVTIMEO, seconds)) {
        TPN_LOG(TPN_ERROR, "Failed to set RCVTIMEO option.");
        return false;
    }
    return true;
}

bool setSocketSendTimeout(int socket, int seconds)
{
    TPN_LOG(TPN_DEBUG, "Setting socket %d send timeout to %d seconds", socket, seconds);
    if (!setTimeoutOption(socket, SO_SNDTIMEO, seconds)) {
        TPN_LOG(TPN_ERROR, "Failed to set SNDTIMEO option.");
        return false;
    }
    return true;
}

int connectTcpSocket(uint32_t address, uint16_t port, sockaddr_in& localAddress)
{
    int tcpSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (tcpSocket < 0) {
        TPN_LOG(TPN_ERROR, "FATAL ERROR - Cannot create socket with error %ld", lastSocketError());
        return -1;
    }
    TPN_LOG(TPN_INFO, "Created socket %d", tcpSocket);
    // Failures of these setters are logged by them but do not stop the connection.
    setSocketSendTimeout(tcpSocket, kConnectTimeoutSeconds);
    setSocketReceiveTimeout(kConnectTimeoutSeconds, tcpSocket);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = port;
    target.sin_addr.s_addr = address;
    std::string targetText;
    sockaddrToString(target, targetText);
    TPN_LOG(TPN_INFO, "Connecting to %s", targetText.c_str());
    if (connect(tcpSocket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        TPN_LOG(TPN_ERROR, "Connection to %s failed. Error: %ld", targetText.c_str(),
                lastSocketError());
        close(tcpSocket);
        return -1;
    }
    // The socket is no longer -1, so this only reads the local address the connect chose; it is
    // closed here because createBoundSocket leaves a socket it did not create open.
    if (!createBoundSocket(localAddress, tcpSocket, kTcpProtocol, 0)) {
        close(tcpSocket);
        return -1;
    }
    std::string localText;
    sockaddrToString(localAddress, localText);
    TPN_LOG(TPN_INFO, "Connected to %s from %s", targetText.c_str(), localText.c_str());
    return tcpSocket;
}
