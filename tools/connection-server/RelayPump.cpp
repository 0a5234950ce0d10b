/*
 * Joins two TCP sockets by polling both and copying each side's readable bytes to the other with
 * non-blocking calls. This continues until a side closes, a socket fails or stop is set; then both
 * sockets are closed and the byte counts logged. writeAll handles partial or blocked sends by
 * polling for room in 200 ms slices. enableKeepAlive sets the keepalive timing that sessions use
 * too.
 */
#include "RelayPump.h"

#include "foundation/TpnLog.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kPollMs = 200;
constexpr int kChunk = 16384;
// A silent peer is detected after about 60 + 3 × 10 = 90 s.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 3;

// Writes all of `size` bytes, waiting for room in slices so that `stop` is
// seen. False when the socket failed or stop was set.
bool writeAll(int socket, const char* bytes, ssize_t size, const std::atomic<bool>& stop)
{
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT keeps the send
        // from blocking beyond the poll slices.
        ssize_t sent = send(socket, bytes, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            size -= sent;
            continue;
        }
        // A zero send or a retryable error falls through to a wait for room.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd entry{socket, POLLOUT, 0};
        // A poll timeout loops back to another send; set stop, a poll error or a broken socket
        // give up.
        if (stop || poll(&entry, 1, kPollMs) < 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
    return true;
}

// Moves what is readable on `from` to `to`; false when the leg ended.
bool pump(int from, int to, uint64_t& count, const std::atomic<bool>& stop)
{
    char buffer[kChunk];
    // At most 16 KiB moves per readiness; the rest waits for the next poll round.
    ssize_t received = recv(from, buffer, sizeof(buffer), MSG_DONTWAIT);
    // An orderly close of either side ends the whole relay; the other direction is not kept
    // half-open.
    if (received == 0)
        return false;
    if (received < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    count += static_cast<uint64_t>(received);
    return writeAll(to, buffer, received, stop);
}

} // namespace

void enableKeepAlive(int socket)
{
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof(kKeepAliveIdleS));
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof(kKeepAliveIntervalS));
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof(kKeepAliveProbes));
}

RelayCounts runRelay(int first, int second, const std::atomic<bool>& stop)
{
    RelayCounts counts;
    enableKeepAlive(first);
    enableKeepAlive(second);
    bool open = true;
    while (open && !stop) {
        pollfd entries[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
        // A timeout loops back so stop is rechecked at least every 200 ms.
        int ready = poll(entries, 2, kPollMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        // Data first: a leg that sent its last bytes and closed still gets them across.
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR))
            open = pump(first, second, counts.firstToSecond, stop);
        if (open && (entries[1].revents & (POLLIN | POLLHUP | POLLERR)))
            open = pump(second, first, counts.secondToFirst, stop);
        if (entries[0].revents & POLLNVAL || entries[1].revents & POLLNVAL)
            open = false;
    }
    // runRelay owns both sockets and closes them on every exit.
    close(first);
    close(second);
    TPN_LOG(TPN_INFO, "Relay between sockets %d and %d ended after %llu and %llu bytes", first, second,
            static_cast<unsigned long long>(counts.firstToSecond),
            static_cast<unsigned long long>(counts.secondToFirst));
    return counts;
}
