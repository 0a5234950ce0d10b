/*
 * Writes bytes to a socket that is attached once, and keeps the first error so every later write
 * fails. AttachSocket records the send-buffer size, tries to enlarge it and puts the socket in
 * blocking mode. Write then sends in pieces no larger than that size until every byte is out.
 * WriteSome makes a single non-blocking attempt. After Close or any failed send, IsWritable is
 * false and the stream cannot be written or attached again.
 */
#include "network/SocketOutputStream.h"

#include "foundation/TpnLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kLargestSendBuffer = 131072;

} // namespace

SocketOutputStream::SocketOutputStream()
    : _socket(-1), _socketError(0), _closed(false), _sendSize(0), _bytesWritten(0)
{
}

// Both helpers return 0 on success or the errno of the failed call.
int SocketOutputStream::ReadSendBufferSize(int& size)
{
    socklen_t length = sizeof(size);
    return getsockopt(_socket, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 ? 0 : errno;
}

int SocketOutputStream::WriteSendBufferSize(int size)
{
    return setsockopt(_socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) == 0 ? 0 : errno;
}

bool SocketOutputStream::AttachSocket(int socket)
{
    if (socket == -1) {
        TPN_LOG(TPN_ERROR, "SocketOutputStream: cannot attach null socket");
        return false;
    }
    // _closed also forbids attaching a new socket after Close.
    if (_socket != -1 || _closed) {
        TPN_LOG(TPN_ERROR, "SocketOutputStream: cannot attach socket more than once");
        return false;
    }
    _socket = socket;
    _socketError = 0;
    int currentSize = 0;
    int error = ReadSendBufferSize(currentSize);
    if (error != 0) {
        _socketError = error;
        TPN_LOG(TPN_ERROR, "SocketOutputStream: cannot get buffer size with error %d", error);
        return false;
    }
    _sendSize = currentSize;
    // Example: a current size of 16384 tries 131072, 65536 and 32768, stopping at the first
    // accepted. If none is accepted _sendSize stays 16384; a current size of 131072 or more skips
    // the loop.
    for (int candidate = kLargestSendBuffer; candidate > currentSize; candidate /= 2) {
        error = WriteSendBufferSize(candidate);
        if (error == 0) {
            _sendSize = candidate;
            break;
        }
        TPN_LOG(TPN_WARNING, "SocketOutputStream: cannot increase buffer size %d", error);
    }
    int flags = fcntl(_socket, F_GETFL);
    // Clearing O_NONBLOCK makes Write's send wait until bytes are accepted. If this fails, false
    // is returned but the socket stays attached.
    return flags != -1 && fcntl(_socket, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool SocketOutputStream::Write(const unsigned char* data, int length)
{
    TPN_ASSERT(data);
    if (_socketError != 0) {
        TPN_LOG(TPN_ERROR, "SocketOutputStream(socket=%d): socket has errors. Fail to write", _socket);
        return false;
    }
    if (_closed) {
        TPN_LOG(TPN_ERROR, "SocketOutputStream(socket=%d): socket closed. Fail to write", _socket);
        return false;
    }
    if (_socket == -1) {
        TPN_LOG(TPN_ERROR, "SocketOutputStream(socket=%d): socket not attached. Fail to write",
                _socket);
        return false;
    }
    // A zero length succeeds before the data pointer is even checked.
    if (length == 0)
        return true;
    if (data == nullptr || length < 0)
        return false;
    TPN_ASSERT(IsWritable());
    int offset = 0;
    while (offset < length) {
        // The max with 1 prevents zero-byte pieces when the recorded size is 0. Example: 300000
        // bytes with a size of 131072 go out as 131072, 131072 and 37856.
        int piece = std::min(length - offset, std::max(_sendSize, 1));
        ssize_t sent = send(_socket, data + offset, static_cast<size_t>(piece), MSG_NOSIGNAL);
        // An interrupted send is simply retried.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            _socketError = sent < 0 ? errno : 0;
            TPN_ASSERT(_socketError != 0);
            if (_socketError == 0)
                _socketError = EIO; // a failed stream must stay failed
            TPN_LOG(TPN_ERROR, "SocketOutputStream(socket=%d): fail to write %d bytes with error %d",
                    _socket, piece, _socketError);
            return false;
        }
        offset += static_cast<int>(sent);
        _bytesWritten += static_cast<uint32_t>(sent);
    }
    return true;
}

int SocketOutputStream::WriteSome(const unsigned char* data, int length)
{
    if (!IsWritable() || data == nullptr || length < 0)
        return -1;
    if (length == 0)
        return 0;
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal; MSG_DONTWAIT
        // makes this a single attempt.
        ssize_t sent = send(_socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            _bytesWritten += static_cast<uint32_t>(sent);
            return static_cast<int>(sent);
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // A full buffer returns 0 without marking an error; the caller can use WaitWritable before
        // trying again.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // A send that returns 0 is recorded as EIO, so the stream stays failed.
        _socketError = sent < 0 ? errno : EIO;
        TPN_LOG(TPN_ERROR, "SocketOutputStream(socket=%d): fail to write %d bytes with error %d", _socket, length,
                _socketError);
        return -1;
    }
}

bool SocketOutputStream::WaitWritable(int timeoutMs) const
{
    // An unwritable stream returns at once so that the caller's next write reports the failure. A
    // poll error also returns true; only a time-out gives false.
    if (!IsWritable())
        return true;
    pollfd entry{_socket, POLLOUT, 0};
    int ready = poll(&entry, 1, timeoutMs);
    return ready != 0;
}

void SocketOutputStream::Close()
{
    // Repeated calls do nothing, and the socket is closed only once.
    if (_closed)
        return;
    if (_socket != -1)
        close(_socket);
    _socket = -1;
    _closed = true;
}

bool SocketOutputStream::IsWritable() const
{
    return _socket != -1 && _socketError == 0 && !_closed;
}
