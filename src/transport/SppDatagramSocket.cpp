/*
 * Implements the datagram interface with the operating system's poll, recvfrom, sendto and socket
 * options. System hands out one function-local instance shared by every caller.
 */
#include "transport/SppDatagramSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "transport/SppTypes.h"

namespace {

class SystemDatagramSocket : public SppDatagramSocket {
public:
    int WaitReadable(int socket, int wakeFd, int timeoutMs) override {
        pollfd entries[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // The wake descriptor is polled only when one is given. A poll interrupted by a signal
        // counts as a time-out, so the caller simply waits again.
        const int ready = poll(entries, wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0)
            return errno == EINTR ? SPP_ERROR_TIMEOUT : SPP_ERROR_IO;
        // Nothing ready, or only the wake descriptor ready, reports a time-out. Any revents on the
        // socket, error flags included, report it readable.
        return entries[0].revents != 0 ? SPP_OK : SPP_ERROR_TIMEOUT;
    }

    int ReceiveFrom(int socket, void* buffer, int capacity, sockaddr_in& from) override {
        socklen_t length = sizeof from;
        // MSG_TRUNC reports the datagram's real size even when it was cut.
        return static_cast<int>(recvfrom(socket, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &length));
    }

    int SendTo(int socket, const void* data, int size, const sockaddr_in& to) override {
        return static_cast<int>(
            sendto(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to));
    }

    int RequestBuffers(int socket, int bytes) override {
        // Each request is capped by the system's limit; a refusal leaves the
        // buffer as it was, which is still usable.
        (void)setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        int granted = 0;
        socklen_t length = sizeof granted;
        // Only the receive size is read back; whether the send buffer request took effect is not
        // reported.
        return getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 ? granted : -1;
    }
};

} // namespace

SppDatagramSocket& SppDatagramSocket::System() {
    static SystemDatagramSocket system;
    return system;
}
