/*
 * Wraps one IPv4 UDP socket for the STUN client. OpenPort binds and reads back the actual local
 * address and port. SendDatagram and GetDatagram move single datagrams. Close resets every field,
 * so BoundPort and BoundAddress read 0 whenever the socket is closed. GetDatagram polls first and
 * then reads without blocking, so a call never waits longer than its time-out.
 */
#include "nat/TPUdpSocket.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/TpnLog.h"
#include "nat/Ipv4SocketAddress.h"

TPUdpSocket::~TPUdpSocket()
{
    Close();
}

void TPUdpSocket::Close()
{
    if (_socket != -1)
        close(_socket);
    _socket = -1;
    _boundPort = 0;
    _boundAddress = 0;
}

// Reopening always starts from a closed socket, so a previous descriptor is never leaked.
bool TPUdpSocket::OpenPort(uint32_t address, uint16_t port)
{
    Close();
    _socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (_socket == -1)
        return false;
    // Asking for the loopback address means "this host", not "loopback only":
    // the socket must reach STUN servers outside.
    if (address == INADDR_LOOPBACK)
        address = INADDR_ANY;
    sockaddr_in local = ipv4SocketAddress(address, port);
    socklen_t length = sizeof(local);
    // getsockname reads back the port the system picked when port 0 was asked for; either failing
    // leaves the object closed.
    if (bind(_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0
        || getsockname(_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        Close();
        return false;
    }
    _boundPort = ntohs(local.sin_port);
    _boundAddress = ntohl(local.sin_addr.s_addr);
    return true;
}

bool TPUdpSocket::SendDatagram(const void* buffer, int nBufferLength, uint32_t address, uint16_t port)
{
    if (_socket == -1 || !buffer || nBufferLength <= 0)
        return false;
    TPN_ASSERT(nBufferLength < 512);
    const sockaddr_in destination = ipv4SocketAddress(address, port);
    // Without both an address and a port, plain send is used, which only reaches a peer the socket
    // is connected to.
    const bool addressed = address != 0 && port != 0;
    const char* next = static_cast<const char*>(buffer);
    int left = nBufferLength;
    // A partial send continues with the remaining bytes; any send result of 0 or less ends the
    // loop with false.
    while (left > 0) {
        const ssize_t sent = addressed ? sendto(_socket, next, left, 0,
                                                reinterpret_cast<const sockaddr*>(&destination), sizeof(destination))
                                       : send(_socket, next, left, 0);
        // 0 bytes accepted would never progress: treat it as the failure it is.
        if (sent <= 0)
            return false;
        next += sent;
        left -= static_cast<int>(sent);
    }
    return true;
}

bool TPUdpSocket::GetDatagram(unsigned char* buf, int bufferLength, int* nBytesRead, uint32_t* srcIp,
                              uint16_t* srcPort, int timeoutMs)
{
    TPN_ASSERT(buf != NULL);
    TPN_ASSERT(srcIp != NULL);
    TPN_ASSERT(srcPort != NULL);
    if (!buf || !srcIp || !srcPort || !nBytesRead || bufferLength <= 0 || _socket == -1)
        return false;
    *nBytesRead = 0;

    // The socket is polled first so the read below never blocks past the time-out.
    pollfd waiting{_socket, POLLIN, 0};
    // A negative time-out would wait for ever: it means "do not wait".
    const int ready = poll(&waiting, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready < 0)
        return false;
    if (ready == 0)
        return true;

    sockaddr_in source{};
    socklen_t sourceLength = sizeof(source);
    // MSG_DONTWAIT keeps the read from blocking if the datagram is gone after poll reported it;
    // that EAGAIN case is reported like a time-out (true, 0 bytes).
    const ssize_t count = recvfrom(_socket, buf, bufferLength, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
                                   &sourceLength);
    if (count < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
    // An empty datagram is reported as a failure, not as a time-out.
    if (count == 0)
        return false;
    *nBytesRead = static_cast<int>(count);
    *srcIp = ntohl(source.sin_addr.s_addr);
    *srcPort = ntohs(source.sin_port);
    return true;
}
