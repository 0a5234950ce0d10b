/*
 * Frames text messages as a two-byte big-endian length and the bytes, and reads or writes them in
 * single non-blocking steps or in loops bounded by a time limit. Incoming state lives in
 * _sizeBytes, _sizeBytesRead, _stringInLength and _stringIn, so a message can arrive over many
 * calls; ReadMessage goes to ReadSizeBytes until both length bytes are in, then to ReadText.
 * PrepareOutboundString builds one framed buffer that WriteOutboundBuffer sends from _sendCursor
 * and drops when done. The blocking variants alternate Select with one such step, checking a
 * Stopwatch before each wait.
 */
#include "network/TcpStringIO.h"

#include "foundation/TpnLog.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kMaxStringLength = 4096;
// Text is received through a buffer of this size on the stack.
constexpr int kReceiveChunk = 4096;
constexpr int kSizeBytes = 2;

// EAGAIN/EWOULDBLOCK: a socket with a time-out (or in non-blocking mode) has
// nothing for us yet. An interrupted call is retried the same way.
bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

class Stopwatch {
public:
    // steady_clock, so wall-clock changes neither shorten nor stretch a limit.
    Stopwatch() : _start(std::chrono::steady_clock::now()) {}
    // Milliseconds left of `limitMs`; 0 or less once it has passed.
    long long Remaining(int limitMs) const
    {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - _start);
        return limitMs - elapsed.count();
    }

private:
    std::chrono::steady_clock::time_point _start;
};

int pendingSocketError(int socket)
{
    // SO_ERROR gives the socket's pending error; when getsockopt itself fails, its errno is
    // reported instead.
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

TcpStringIO::TcpStringIO(int socket)
    : _socket(socket),
      _maxStringLength(kMaxStringLength),
      _sizeBytes{0, 0},
      _sizeBytesRead(0),
      _stringInLength(0),
      _sendCursor(0),
      _outboundBufferSize(0)
{
}

TcpStringIO::~TcpStringIO()
{
    Reset();
}

int TcpStringIO::Recv(void* buffer, int size)
{
    return static_cast<int>(recv(_socket, buffer, static_cast<size_t>(size), 0));
}

int TcpStringIO::Send(const void* bytes, int size)
{
    // A peer that has gone must give an error here, not a SIGPIPE.
    return static_cast<int>(send(_socket, bytes, static_cast<size_t>(size), MSG_NOSIGNAL));
}

int TcpStringIO::Select(bool wantRead, int milliseconds)
{
    if (_socket < 0) {
        // poll would silently skip a closed socket and wait out the whole time.
        TPN_LOG(TPN_ERROR, "TcpStringIO::Select: Error at select(): %ld", static_cast<long>(EBADF));
        return kError;
    }
    pollfd entry{};
    entry.fd = _socket;
    entry.events = wantRead ? POLLIN : POLLOUT;
    // Negative times are clamped to 0, since poll waits forever on a negative timeout; 0 makes it
    // a single check.
    int count = poll(&entry, 1, std::max(milliseconds, 0));
    if (count < 0) {
        if (errno == EINTR)
            return kTimeout; // the caller waits again for what is left of its time
        TPN_LOG(TPN_ERROR, "TcpStringIO::Select: Error at select(): %ld", static_cast<long>(errno));
        return kError;
    }
    if (count == 0)
        return kTimeout;
    // A closed or reset connection is readable: the receive then tells which.
    short ready = wantRead ? (POLLIN | POLLHUP) : POLLOUT;
    if (entry.revents & ready)
        return kDone;
    // POLLNVAL means the descriptor is not open, so EBADF is logged without asking the socket.
    if (entry.revents & (POLLERR | POLLNVAL)) {
        long error = (entry.revents & POLLNVAL) ? EBADF : pendingSocketError(_socket);
        TPN_LOG(TPN_ERROR, "TcpStringIO::Select: Exception reported in select(): %ld", error);
        return kError;
    }
    // Reached when revents holds only bits not tested above, such as POLLHUP while waiting to
    // write.
    TPN_LOG(TPN_ERROR, "TcpStringIO::Select: Weird case in select()");
    return kError;
}

void TcpStringIO::Reset()
{
    _sizeBytesRead = 0;
    _stringInLength = 0;
    _stringIn.clear();
    _outboundBuffer.reset();
    _sendCursor = 0;
    _outboundBufferSize = 0;
}

bool TcpStringIO::HasReadString() const
{
    // A zero-length message is complete as soon as both length bytes are in, since the empty
    // _stringIn already matches length 0.
    return _sizeBytesRead == kSizeBytes && _stringIn.length() == _stringInLength;
}

const std::string& TcpStringIO::GetReadString() const
{
    TPN_ASSERT(HasReadString());
    return _stringIn;
}

int TcpStringIO::ReadMessage()
{
    if (HasReadString())
        return kDone;
    return _sizeBytesRead < kSizeBytes ? ReadSizeBytes() : ReadText();
}

int TcpStringIO::ReadSizeBytes()
{
    // Asks only for the length bytes still missing, so a header split across packets is finished
    // by a later call.
    int count = Recv(_sizeBytes + _sizeBytesRead, kSizeBytes - _sizeBytesRead);
    if (count < 0) {
        if (wouldBlock(errno))
            return kWouldBlock;
        TPN_LOG(TPN_ERROR, "ReadMessage(): socket failure while reading message size: %ld",
                static_cast<long>(errno));
        return kError;
    }
    if (count == 0)
        return kPeerClosed;
    _sizeBytesRead += count;
    if (_sizeBytesRead == kSizeBytes) {
        // Big-endian: bytes 0x01 0x2C give (1 << 8) | 44 = 300.
        _stringInLength = (static_cast<size_t>(_sizeBytes[0]) << 8) | _sizeBytes[1];
        if (_stringInLength > static_cast<size_t>(_maxStringLength)) {
            TPN_LOG(TPN_ERROR, "ReadMessage(): incoming string is too long: %ld",
                    static_cast<long>(_stringInLength));
            return kError;
        }
        _stringIn.reserve(_stringInLength);
    }
    return HasReadString() ? kDone : kWouldBlock;
}

int TcpStringIO::ReadText()
{
    TPN_ASSERT(_stringInLength > _stringIn.length());
    char buffer[kReceiveChunk];
    // Never more than the rest of this message, so bytes of the next one stay in the socket: with
    // 300 expected and 100 held, 200 are asked for.
    size_t wanted = std::min<size_t>(_stringInLength - _stringIn.length(), sizeof(buffer));
    int count = Recv(buffer, static_cast<int>(wanted));
    if (count < 0) {
        if (wouldBlock(errno))
            return kWouldBlock;
        TPN_LOG(TPN_ERROR, "ReadMessage(): socket failure while reading message: %ld",
                static_cast<long>(errno));
        return kError;
    }
    if (count == 0)
        return kPeerClosed;
    _stringIn.append(buffer, static_cast<size_t>(count));
    return HasReadString() ? kDone : kWouldBlock;
}

bool TcpStringIO::PrepareOutboundString(int stringLength, const char* bytes)
{
    TPN_ASSERT(NULL == _outboundBuffer && 0 == _outboundBufferSize);
    TPN_ASSERT(stringLength <= _maxStringLength);
    TPN_ASSERT(stringLength >= 0);
    _outboundBuffer.reset();
    _sendCursor = 0;
    _outboundBufferSize = 0;
    // The peer refuses longer texts anyway; sending one would only cost the
    // connection.
    if (stringLength < 0 || stringLength > _maxStringLength)
        return false;
    // Two length bytes plus the text: 300 bytes make a 302-byte buffer starting 0x01 0x2C.
    _outboundBufferSize = stringLength + kSizeBytes;
    _outboundBuffer = std::make_unique<unsigned char[]>(static_cast<size_t>(_outboundBufferSize));
    _outboundBuffer[0] = static_cast<unsigned char>(stringLength >> 8);
    _outboundBuffer[1] = static_cast<unsigned char>(stringLength & 0xff);
    // A zero-length text is sent as the two length bytes alone and `bytes` is not read.
    if (stringLength > 0)
        std::memcpy(_outboundBuffer.get() + kSizeBytes, bytes, static_cast<size_t>(stringLength));
    return true;
}

int TcpStringIO::WriteOutboundBuffer()
{
    if (!_outboundBuffer)
        return kError;
    // send may take only part of the rest; progress is kept in _sendCursor, so a call after
    // kWouldBlock resumes where the last stopped.
    while (_sendCursor < _outboundBufferSize) {
        int count = Send(_outboundBuffer.get() + _sendCursor, _outboundBufferSize - _sendCursor);
        if (count < 0 && wouldBlock(errno))
            return kWouldBlock;
        // A send of 0 bytes counts as failure too, which keeps the loop from spinning.
        if (count <= 0) {
            TPN_LOG(TPN_ERROR, "WriteOutboundBuffer(): socket failure while writing message: %ld",
                    static_cast<long>(errno));
            return kError;
        }
        _sendCursor += count;
    }
    // Dropping the buffer lets the next PrepareOutboundString pass its checks.
    _outboundBuffer.reset();
    _sendCursor = 0;
    _outboundBufferSize = 0;
    return kDone;
}

bool TcpStringIO::IsOutboundBufferSent() const
{
    return _outboundBuffer != nullptr && _sendCursor >= _outboundBufferSize;
}

int TcpStringIO::ReadStringBlocking(int limitMs, std::string& text, AbortCallback* callback)
{
    text.clear();
    // Without a callback one wait may last the whole limit; the max with 1 keeps a zero or
    // negative interval from making zero-millisecond polls. With limit 5000 and interval 1000
    // there are about five waits, the callback asked before each.
    int pollInterval = std::max(callback ? callback->GetPollInterval() : limitMs, 1);
    Stopwatch stopwatch;
    while (callback == nullptr || !callback->ShouldAbort()) {
        long long remaining = stopwatch.Remaining(limitMs);
        if (remaining <= 0)
            return kTimeout;
        // Each wait lasts the smaller of the interval and the time left.
        int selected = Select(true, static_cast<int>(std::min<long long>(remaining, pollInterval)));
        if (selected == kTimeout)
            continue; // back to the top, where the callback is polled
        if (selected != kDone)
            return kError;
        // Checked again after readiness so that nothing is read once an abort has been asked for.
        if (callback != nullptr && callback->ShouldAbort())
            break;
        switch (ReadMessage()) {
        case kDone:
            TPN_ASSERT(HasReadString());
            text = _stringIn;
            return kDone;
        case kWouldBlock:
            // Part of the message has arrived; it stays in the members and the loop waits for
            // more.
            continue;
        case kError:
            return kError;
        case kPeerClosed:
            if (HasReadString())
                text = _stringIn;
            return kPeerClosed;
        default:
            TPN_ASSERT(false);
            return kError;
        }
    }
    text.clear();
    return kAborted;
}

int TcpStringIO::WriteStringBlocking(int length, const char* bytes, int limitMs)
{
    Stopwatch stopwatch;
    if (!PrepareOutboundString(length, bytes))
        return kError;
    while (true) {
        long long remaining = stopwatch.Remaining(limitMs);
        if (remaining <= 0)
            return kTimeout;
        // No abort callback here: the wait may last all the remaining time.
        int selected = Select(false, static_cast<int>(remaining));
        if (selected == kTimeout)
            continue;
        if (selected != kDone)
            return kError;
        switch (WriteOutboundBuffer()) {
        case kDone:
            return kDone;
        case kWouldBlock:
            // A partial send resumes on the next pass; on kTimeout or kError the unsent rest stays
            // prepared until Reset.
            continue;
        case kError:
            return kError;
        default:
            TPN_ASSERT(false);
            return kError;
        }
    }
}
