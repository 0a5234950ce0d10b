// One IPv4 UDP socket: open on a port, send a datagram to an address, wait
// for one datagram with a time-out. Addresses and ports are in host order.
// Used by one thread at a time.
#pragma once

#include <cstdint>

class TPUdpSocket {
public:
    TPUdpSocket() = default;
    virtual ~TPUdpSocket();
    TPUdpSocket(const TPUdpSocket&) = delete;
    TPUdpSocket& operator=(const TPUdpSocket&) = delete;

    // Closes an open socket first, then binds a new one to the port (0: the
    // system chooses) on the local address. An address of 0 or the loopback
    // address binds to all interfaces. On failure the socket stays closed.
    bool OpenPort(uint32_t address, uint16_t port);
    void Close();
    bool IsOpen() const { return _socket != -1; }

    // Sends the whole buffer to address:port (when either is 0, without a
    // destination). True only when every byte was accepted.
    bool SendDatagram(const void* buffer, int nBufferLength, uint32_t address, uint16_t port);

    // Waits up to timeoutMs for one datagram and reads it into the buffer.
    // A time-out is not a failure: it returns true with *nBytesRead 0. Each
    // call reads a single datagram, so answers queued behind each other are
    // handed out one by one.
    bool GetDatagram(unsigned char* buf, int bufferLength, int* nBytesRead, uint32_t* srcIp, uint16_t* srcPort,
                     int timeoutMs);

    uint16_t BoundPort() const { return _boundPort; }
    uint32_t BoundAddress() const { return _boundAddress; } // 0 when bound to all interfaces

private:
    int _socket = -1;
    uint16_t _boundPort = 0;
    uint32_t _boundAddress = 0;
};
