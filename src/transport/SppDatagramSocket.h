// The datagram operations of a UDP connection, behind one small interface so
// that tests can put a lossy, duplicating and reordering link between two
// connections in one process. Implementations are safe to call from the
// connection's reader, writer and API threads at once.
#pragma once

#include <netinet/in.h>

class SppDatagramSocket {
public:
    virtual ~SppDatagramSocket() = default;

    // Waits up to `timeoutMs` for `socket` to become readable: 0 when it
    // is, 21 on time-out or when `wakeFd` (an eventfd, -1 for none) is
    // readable first, 10 on failure (errno tells why).
    virtual int WaitReadable(int socket, int wakeFd, int timeoutMs) = 0;
    // Receives one datagram into `buffer`. Returns the datagram's whole size,
    // larger than `capacity` when it did not fit (the rest is lost), or -1
    // with errno.
    virtual int ReceiveFrom(int socket, void* buffer, int capacity, sockaddr_in& from) = 0;
    // Sends one datagram; the bytes sent or -1 with errno.
    virtual int SendTo(int socket, const void* data, int size, const sockaddr_in& to) = 0;
    // Asks for receive and send buffers of `bytes` each; returns the receive
    // buffer the system granted (as it reports it), or -1.
    virtual int RequestBuffers(int socket, int bytes) = 0;

    // The operating system's sockets.
    static SppDatagramSocket& System();
};
