/*
 * Carries Spp streams as frames over one TCP socket to a relay. A reader thread reads each frame,
 * hands data to its stream, applies window credit and aborts, and every 200 ms returns consumed
 * credit. API threads send their frames under _sendMutex. The state moves from NOT_CONNECTED to
 * CONNECTED and then to DEAD or CLOSED, always under _stateMutex. CloseConnection closes all
 * streams, shuts the socket down to end the reader and joins it, and only then closes the
 * descriptor. Each stream borrowed from the list ends with ReleaseStream, passing 2 instead of 1
 * when a Close succeeded during the borrow.
 */
#include "transport/SppTcpConnection.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "foundation/TpnLog.h"
#include "transport/SppTypes.h"

namespace {
// Step at which a just-started reader rechecks whether startThread has published the socket and
// state.
constexpr auto CONNECT_POLL_SLICE = std::chrono::milliseconds(10);
// Consumed receive credit goes back to the relay at most this often.
constexpr auto WINDOW_UPDATE_INTERVAL = std::chrono::milliseconds(200);
// Upper bound of each poll, so a change to CLOSED is noticed within this time even with no
// traffic.
constexpr int READ_WAIT_MS = 200;
// A WaitForNewStream without a deadline wakes this often to recheck the state.
constexpr auto NEW_STREAM_WAIT_SLICE = std::chrono::milliseconds(250);

// Probes as tight as the UDP link's 15 s silence limit: the first after 15 s
// of silence, then every 5 s, dead after 3 unanswered. Without them a relay
// that vanished leaves the reader waiting for hours.
constexpr int KEEP_ALIVE_IDLE_S = 15;
constexpr int KEEP_ALIVE_INTERVAL_S = 5;
constexpr int KEEP_ALIVE_COUNT = 3;

// The first option that fails stops the rest. The failure is only logged, and the connection still
// starts without the tighter probes.
void enableKeepAlive(int socket) {
    const int on = 1;
    const bool enabled = setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
                         setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &KEEP_ALIVE_IDLE_S, sizeof(int)) == 0 &&
                         setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &KEEP_ALIVE_INTERVAL_S, sizeof(int)) == 0 &&
                         setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &KEEP_ALIVE_COUNT, sizeof(int)) == 0;
    if (!enabled)
        TPN_LOG(TPN_WARNING, "SppTcpConnection: cannot enable keep-alive on socket %d: %ld", socket, long{errno});
}

// The socket's pending error, or errno when that error cannot be read.
long socketError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}
} // namespace

SppTcpConnection::SppTcpConnection() : _streams(std::make_unique<TcpStreamList>(*this)) {}

SppTcpConnection::~SppTcpConnection() {
    (void)CloseConnection(true);
    TPN_ASSERT(_state != CONNECTED);
    _streams.reset();
}

int SppTcpConnection::getState() {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _state;
}

void SppTcpConnection::setState(int state) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    _state = state;
}

// Keeps CLOSED final: neither a start nor the reader's exit can overwrite it.
void SppTcpConnection::setStateUnlessClosed(int state) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    if (_state != CLOSED)
        _state = state;
}

bool SppTcpConnection::IsClosed() {
    const int state = getState();
    return state == DEAD || state == CLOSED;
}

// ---------------------------------------------------------------- lifecycle

int SppTcpConnection::RdVWithPeer(int socket, sockaddr_in& peerAddress, int traversalBehavior,
                                  const std::string& rdvLocation, const std::string& rdvPeerName, uint32_t number,
                                  int deadlineMs) {
    (void)deadlineMs;
    const int behavior = traversalBehavior;
    // Only the relay traversal behavior is handled here; deadlineMs plays no part.
    TPN_ASSERT(CONNECT_TO_TURNSERVER == behavior);
    const int result = startThread(socket);
    // The relay address and rendezvous data are stored only when the reader started.
    if (result == SPP_OK) {
        _relayAddress = peerAddress;
        _rdvLocation = rdvLocation;
        _rdvPeerName = rdvPeerName;
        _rdvNumber = number;
    }
    return result;
}

int SppTcpConnection::startThread(int socket) {
    // _startMutex orders this against stopThread, so a close cannot try to join a thread that is
    // still being created.
    std::lock_guard<std::mutex> lock(_startMutex);
    if (getState() != NOT_CONNECTED) {
        TPN_ASSERT(false);
        return SPP_ERROR_ALREADY_CONNECTED;
    }
    try {
        // The thread starts before _socket is set; it spins in performReaderProcessing until the
        // state leaves NOT_CONNECTED, which happens only at the end of this method.
        _readerThread = std::thread([this] { performReaderProcessing(); });
    } catch (const std::system_error&) {
        return SPP_ERROR_THREAD_START;
    }
    enableKeepAlive(socket);
    _socket = socket;
    // If CLOSED was set meanwhile, the guard keeps it, and the reader leaves its wait and exits
    // without reading.
    setStateUnlessClosed(CONNECTED);
    return SPP_OK;
}

void SppTcpConnection::stopThread() {
    std::lock_guard<std::mutex> lock(_startMutex);
    const int state = getState();
    // Marking CLOSED first lets readFrame and readBytes tell a deliberate shutdown from a failure
    // and skip the error logs.
    if (state != CLOSED)
        setState(CLOSED);
    // A connection that never started has no thread and no socket to shut down.
    if (state == NOT_CONNECTED)
        return;
    TPN_ASSERT((state == CONNECTED) || (state == DEAD));
    // The reader may sit in a blocking read in the middle of a frame that a
    // stalled relay never completes; shutting the socket down ends that
    // read (and any send blocked on a full socket) so the join returns.
    shutdown(_socket, SHUT_RDWR);
    if (_readerThread.joinable())
        _readerThread.join();
}

int SppTcpConnection::CloseConnection(bool closeSocket) {
    // _closeMutex makes concurrent closes run one after another; the second finds CLOSED and
    // returns OK.
    std::lock_guard<std::mutex> lock(_closeMutex);
    const int state = getState();
    if (state == CLOSED) {
        TPN_LOG(TPN_WARNING, "SppTcpConnection::CloseConnection(sock=%d): already closed", _socket.load());
        return SPP_OK;
    }
    if (state == NOT_CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::CloseConnection(sock=%d): not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    TPN_LOG(TPN_INFO, "SppTcpConnection::CloseConnection(sock=%d)", _socket.load());
    // Streams are closed first; then the reader is stopped and joined, and WaitForNewStream
    // callers are woken.
    _streams->CloseAllStreams();
    stopThread();
    TPN_ASSERT(getState() == CLOSED);
    {
        // Wakes every WaitForNewStream caller so that it rechecks the state and returns
        // NOT_CONNECTED.
        std::lock_guard<std::mutex> newStreamLock(_newStreamMutex);
        _newStreamCondition.notify_all();
    }
    // No frame may be half written when the descriptor goes.
    std::lock_guard<std::mutex> sendLock(_sendMutex);
    // _sendMutex waits out any sendFrame in progress and stays held until _socket is -1, so a
    // later send fails on -1 instead of using the closed number.
    if (closeSocket)
        close(_socket);
    _socket = -1;
    return SPP_OK;
}

// ---------------------------------------------------------------- reader

void SppTcpConnection::performReaderProcessing() {
    // Waits until startThread publishes _socket; a state of CLOSED also ends this wait.
    while (getState() == NOT_CONNECTED)
        std::this_thread::sleep_for(CONNECT_POLL_SLICE);
    // The first pass returns credit at once.
    auto lastWindowUpdate = std::chrono::steady_clock::time_point{};
    unsigned char payload[FRAME_MAX_PAYLOAD];
    while (getState() == CONNECTED) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastWindowUpdate > WINDOW_UPDATE_INTERVAL) {
            sendWindowUpdates();
            lastWindowUpdate = now;
        }
        // Wake in time for the next credit return even when no frame comes.
        const auto untilUpdate = WINDOW_UPDATE_INTERVAL - (std::chrono::steady_clock::now() - lastWindowUpdate);
        // Example: 150 ms since the last update leaves 50 ms; adding 1 gives 51, so the next pass
        // is past the interval. The clamp keeps the wait between 1 and 200 ms, even when sending
        // the updates overran the interval.
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(untilUpdate).count() + 1;
        TpnFrameHeader header;
        int result = readFrame(header, payload, static_cast<int>(std::clamp<long long>(waitMs, 1, READ_WAIT_MS)));
        // No frame began within the wait, or poll was interrupted; the loop rechecks the state and
        // the credit timer.
        if (result == SPP_ERROR_TIMEOUT)
            continue;
        // Read failures end the loop; the state check keeps a deliberate close from being logged
        // as an error.
        if (result != SPP_OK) {
            if (getState() != CLOSED)
                TPN_LOG(TPN_ERROR, "SppTcpConnection::performReaderProcessing(): readFrame() failed with error %d ",
                        result);
            break;
        }
        // A data frame its stream fails to take ends the reader. Failed abort or window frames are
        // only logged, and reading goes on.
        if (header._frameType == FRAME_TYPE_DATA) {
            result = processDataFrame(header, payload, header.GetPayloadSize());
            if (result != SPP_OK) {
                TPN_LOG(TPN_ERROR,
                        "SppTcpConnection::performReaderProcessing(): processDataFrame() failed with error %d",
                        result);
                break;
            }
        } else if (header._frameType == FRAME_TYPE_ABORT_STREAM) {
            result = processAbortStreamFrame(header);
            if (result != SPP_OK)
                TPN_LOG(TPN_ERROR,
                        "SppTcpConnection::performReaderProcessing(): processAbortStreamFrame() failed with error %d",
                        result);
        } else if (header._frameType == FRAME_TYPE_WINDOW_UPDATE) {
            result = processWindowUpdateFrame(header, payload, header.GetPayloadSize());
            if (result != SPP_OK)
                TPN_LOG(TPN_ERROR,
                        "SppTcpConnection::performReaderProcessing(): processWindowUpdateFrame() failed with error %d",
                        result);
        } else {
            // Any other frame type ends the reader, and the connection is then marked DEAD below.
            TPN_LOG(TPN_ERROR, "SppTcpConnection::performReaderProcessing(): unexpected frame type");
            break;
        }
    }
    if (getState() != CLOSED) {
        // API calls then report not connected, while streams keep what they already received.
        setStateUnlessClosed(DEAD);
        // The byte stream cannot be trusted any more: end the link so the
        // relayed peer learns of it at once. CloseConnection closes the
        // descriptor only after this thread has been joined.
        shutdown(_socket, SHUT_RDWR);
    }
}

int SppTcpConnection::readFrame(TpnFrameHeader& header, unsigned char* payload, int waitMs) {
    // Read once into a local, so poll and the error report name the same descriptor.
    const int socket = _socket;
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, waitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return SPP_ERROR_TIMEOUT;
    if (ready < 0) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::readFrame: Error at select(): %ld", long{errno});
        return SPP_ERROR_IO;
    }
    // Errors are logged only when no close is under way, since a close shuts the socket down on
    // purpose.
    if ((entry.revents & (POLLERR | POLLNVAL)) != 0) {
        if (getState() != CLOSED)
            TPN_LOG(TPN_ERROR, "SppTcpConnection::readFrame: Exception reported in select(): %ld",
                    socketError(socket));
        return SPP_ERROR_IO;
    }
    // POLLHUP without POLLIN still goes on to recv, which then reads 0 and reports the end.
    if ((entry.revents & (POLLIN | POLLHUP)) == 0) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::readFrame: Weird case in select()");
        return SPP_ERROR_IO;
    }
    unsigned char bytes[FRAME_HEADER_SIZE];
    // Only the start of a frame is bounded by waitMs; once it begins, the header and payload are
    // read with blocking recv calls.
    int result = readBytes(bytes, FRAME_HEADER_SIZE, true);
    if (result != SPP_OK)
        return result;
    header = TpnFrameHeader::Decode(bytes);
    if (!header.IsValid())
        return SPP_ERROR_BAD_FRAME;
    // A header-only frame, such as an abort or an empty EOS data frame, has no payload to read.
    if (header._length == FRAME_HEADER_SIZE)
        return SPP_OK;
    return readBytes(payload, header.GetPayloadSize(), false);
}

int SppTcpConnection::readBytes(unsigned char* bytes, int size, bool header) {
    int got = 0;
    // recv may return part of the request; the loop gathers exactly size bytes and restarts after
    // signals.
    while (got < size) {
        const ssize_t n = recv(_socket, bytes + got, size - got, 0);
        if (n > 0) {
            got += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const long error = errno;
        // A close in progress shut the socket down to end this read.
        if (getState() == CLOSED)
            return SPP_ERROR_IO;
        // n == 0 means the peer ended the TCP connection, whether in the middle of a frame or
        // before one.
        if (n == 0 && header)
            TPN_LOG(TPN_ERROR, "SppTcpConnection::readFrame: recv read unexpected size 0");
        else if (n == 0)
            TPN_LOG(TPN_ERROR, "SppTcpConnection::readPayload: recv read unexpected size 0");
        else if (header)
            TPN_LOG(TPN_ERROR, "SppTcpConnection::readFrame: socket failure while reading frame header: %ld", error);
        else
            TPN_LOG(TPN_ERROR, "readFrame(): socket failure while reading frame payload: %ld", error);
        return SPP_ERROR_IO;
    }
    return SPP_OK;
}

int SppTcpConnection::processDataFrame(const TpnFrameHeader& frameHeader, const unsigned char* payload, int size) {
    TPN_ASSERT(FRAME_TYPE_DATA == frameHeader._frameType);
    const int streamId = frameHeader._streamId;
    const bool opens = (frameHeader._flags & FRAME_FLAG_OPEN_STREAM) != 0;
    // A frame with the open flag creates the stream under the peer's id; any other frame must find
    // an existing stream.
    SppTcpStream* stream = opens ? _streams->CreateStream(false, streamId) : _streams->GetStream(streamId);
    // Data for an unknown stream is dropped without failing the reader.
    if (stream == nullptr)
        return SPP_OK;
    TPN_ASSERT(stream->GetId() == streamId);
    int result = stream->AddFrameIn(payload, size, (frameHeader._flags & FRAME_FLAG_EOS) != 0);
    // A stream that no longer takes data is no link failure, so NO_STREAM becomes OK and reading
    // goes on.
    if (result == SPP_ERROR_NO_STREAM) {
        result = SPP_OK;
    } else if (result == SPP_OK && opens) {
        std::lock_guard<std::mutex> lock(_newStreamMutex);
        _newStreamIds.push_back(streamId);
        _newStreamCondition.notify_all();
    }
    _streams->ReleaseStream(stream, 1);
    return result;
}

int SppTcpConnection::processWindowUpdateFrame(const TpnFrameHeader& frameHeader, const unsigned char* payload,
                                               int payloadSize) {
    TPN_ASSERT(FRAME_TYPE_WINDOW_UPDATE == frameHeader._frameType);
    // The payload is an array of fixed-size entries, each copied out with memcpy so the byte
    // buffer is never read as a struct in place.
    TPN_ASSERT(payloadSize % sizeof( TpnFrameWindowUpdateEntry ) == 0);
    const int count = payloadSize / static_cast<int>(sizeof(TpnFrameWindowUpdateEntry));
    TPN_ASSERT(count > 0);
    for (int i = 0; i < count; ++i) {
        TpnFrameWindowUpdateEntry entry;
        std::memcpy(&entry, payload + i * sizeof entry, sizeof entry);
        const int streamId = entry._streamId;
        SppTcpStream* stream = _streams->GetStream(streamId);
        // Credit for a stream that is gone is skipped.
        if (stream == nullptr)
            continue;
        TPN_ASSERT(stream->GetId() == streamId);
        // The increment adds to the window that Send draws down through DecrementWindow.
        stream->AddWindow(entry.GetWindowIncrement());
        _streams->ReleaseStream(stream, 1);
    }
    return SPP_OK;
}

int SppTcpConnection::processAbortStreamFrame(const TpnFrameHeader& frameHeader) {
    TPN_ASSERT(FRAME_TYPE_ABORT_STREAM == frameHeader._frameType);
    SppTcpStream* stream = _streams->GetStream(frameHeader._streamId);
    if (stream != nullptr)
        _streams->ReleaseStream(stream, stream->Close() == SPP_OK ? 2 : 1);
    return SPP_OK;
}

void SppTcpConnection::sendWindowUpdates() {
    std::vector<SppTcpStream*> streams;
    _streams->GetAllStreams(streams);
    TPN_ASSERT(streams.size() * sizeof(TpnFrameWindowUpdateEntry) <= FRAME_MAX_PAYLOAD);
    std::vector<TpnFrameWindowUpdateEntry> entries;
    for (SppTcpStream* stream : streams) {
        if (getState() != CONNECTED)
            break;
        // Streams that consumed nothing since the last update add no entry.
        const int consumed = stream->TakeConsumedSinceUpdate();
        if (consumed != 0)
            entries.push_back(TpnFrameWindowUpdateEntry::Make(stream->GetId(), static_cast<uint32_t>(consumed)));
    }
    // Every borrowed stream is released here, even when the loop stopped early because the state
    // changed.
    _streams->ReleaseAllStreams(streams);
    if (entries.empty())
        return;
    const int size = static_cast<int>(entries.size() * sizeof(TpnFrameWindowUpdateEntry));
    // The header carries stream id 0; each entry names its own stream.
    const TpnFrameHeader header = TpnFrameHeader::Make(FRAME_TYPE_WINDOW_UPDATE, 0, 0, size);
    (void)sendFrame(header, reinterpret_cast<const unsigned char*>(entries.data()), size);
}

// ---------------------------------------------------------------- sending

int SppTcpConnection::sendFrame(const TpnFrameHeader& header, const unsigned char* payload, int size) {
    // Header and payload leave in one write.
    unsigned char frame[FRAME_MAX_LENGTH];
    // frame holds FRAME_MAX_LENGTH bytes, so size must not exceed FRAME_MAX_LENGTH -
    // FRAME_HEADER_SIZE; Send caps its chunks at FRAME_MAX_PAYLOAD.
    header.Encode(frame);
    if (size > 0)
        std::memcpy(frame + FRAME_HEADER_SIZE, payload, size);
    // The lock keeps frames from different threads from interleaving on the socket and lets
    // CloseConnection wait for a frame in progress.
    std::lock_guard<std::mutex> lock(_sendMutex);
    return WriteOutboundBuffer(frame, FRAME_HEADER_SIZE + size);
}

void SppTcpConnection::sendAbortStream(int streamId) {
    (void)sendFrame(TpnFrameHeader::Make(FRAME_TYPE_ABORT_STREAM, 0, streamId, 0), nullptr, 0);
}

int SppTcpConnection::WriteOutboundBuffer(const unsigned char* bytes, int size) {
    int sent = 0;
    // Loops over partial writes. MSG_NOSIGNAL makes a closed peer give an error instead of raising
    // SIGPIPE.
    while (sent < size) {
        const ssize_t n = send(_socket, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        TPN_LOG(TPN_ERROR, "WriteOutboundBuffer(): socket failure while reading message: %ld", long{errno});
        return SPP_ERROR_IO;
    }
    return SPP_OK;
}

// ---------------------------------------------------------------- API

SppTcpStream* SppTcpConnection::getOpenStream(int streamId) {
    // Returns the stream still borrowed when it exists and is open; for a closed stream it
    // releases the borrow and returns null.
    SppTcpStream* stream = _streams->GetStream(streamId);
    if (stream == nullptr || stream->IsOpen())
        return stream;
    _streams->ReleaseStream(stream, 1);
    return nullptr;
}

int SppTcpConnection::Send(int streamId, const void* data, int size) {
    // Activity is stamped before the checks and again after each frame, so a long send keeps the
    // last activity time current.
    UpdateActivityTime();
    TPN_ASSERT(streamId >= 0 && streamId <= SPP_MAX_STREAM_ID);
    if (getState() != CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppSppConnection::Send(sock=%d), not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    SppTcpStream* stream = getOpenStream(streamId);
    if (stream == nullptr) {
        TPN_LOG(TPN_WARNING, "SppSppConnection::Send(sock=%d): %d is not a valid stream id", _socket.load(),
                streamId);
        return SPP_ERROR_NO_STREAM;
    }
    TPN_ASSERT(stream->GetId() == streamId);
    TPN_ASSERT((data && size) || (!data && !size));
    // A null pointer sends nothing and returns OK.
    if (data == nullptr)
        size = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int result = SPP_OK;
    for (int sent = 0; sent < size;) {
        // Were FRAME_MAX_PAYLOAD 16000, 40000 bytes would go out as 16000, 16000 and 8000.
        const int chunk = std::min(size - sent, FRAME_MAX_PAYLOAD);
        // Each chunk first takes its size from the peer's credit. A failure there stops the send
        // and is returned, with the earlier chunks already sent.
        result = stream->DecrementWindow(chunk);
        if (result != SPP_OK)
            break;
        // The open flag, when the stream hands it out, marks the frame that makes the peer create
        // the stream.
        const uint8_t flags = stream->TakeOpenFlag() ? FRAME_FLAG_OPEN_STREAM : 0;
        if (sendFrame(TpnFrameHeader::Make(FRAME_TYPE_DATA, flags, streamId, chunk), bytes + sent, chunk) !=
            SPP_OK) {
            result = SPP_ERROR_IO;
            break;
        }
        sent += chunk;
        UpdateActivityTime();
    }
    _streams->ReleaseStream(stream, 1);
    return result;
}

int SppTcpConnection::Recv(int streamId, void* buffer, int size, int* received, int timeoutMs) {
    UpdateActivityTime();
    *received = 0;
    // A stream still in the table keeps what arrived before the link ended;
    // its own Recv tells a dead link once that is read.
    SppTcpStream* stream = getOpenStream(streamId);
    if (stream == nullptr && getState() != CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::Recv(sock=%d), not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    if (stream == nullptr) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::Recv(sock=%d): %d is not a valid stream id", _socket.load(),
                streamId);
        return SPP_ERROR_NO_STREAM;
    }
    // The stream's own Recv does the waiting. Reaching EOS closes the stream here, and the release
    // passes 2 when that Close succeeded.
    const int result = stream->Recv(buffer, size, received, timeoutMs);
    int references = 1;
    if (result == SPP_EOS && stream->Close() == SPP_OK)
        references = 2;
    _streams->ReleaseStream(stream, references);
    UpdateActivityTime();
    return result;
}

int SppTcpConnection::OpenStream(int* streamId) {
    UpdateActivityTime();
    TPN_LOG(TPN_INFO, "SppTcpConnection::OpenStream(sock=%d) invoked", _socket.load());
    *streamId = -1;
    if (getState() != CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::OpenStream(sock=%d), not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    // true with -1 lets the list pick a free id; null means every id is taken.
    SppTcpStream* stream = _streams->CreateStream(true, -1);
    if (stream == nullptr) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::OpenStream(sock=%d): all stream IDs are in use!", _socket.load());
        return SPP_ERROR_NO_STREAM_ID;
    }
    *streamId = stream->GetId();
    // Nothing is sent here; the peer creates a stream only on a data frame that carries the open
    // flag.
    _streams->ReleaseStream(stream, 1);
    TPN_LOG(TPN_INFO, "SppTcpConnection::OpenStream(sock=%d) returns streamid", _socket.load());
    return SPP_OK;
}

int SppTcpConnection::CloseStream(int streamId, bool abort) {
    UpdateActivityTime();
    // Unlike Send, a DEAD or CLOSED connection may still close streams locally; only NOT_CONNECTED
    // is refused.
    if (getState() == NOT_CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::CloseStream(sock=%d): stream %d - not connected", _socket.load(),
                streamId);
        return SPP_ERROR_NOT_CONNECTED;
    }
    SppTcpStream* stream = getOpenStream(streamId);
    if (stream == nullptr) {
        TPN_LOG(TPN_ERROR, "SppTcpConnection::CloseStream(sock=%d): stream %d does not exists.", _socket.load(),
                streamId);
        return SPP_ERROR_NO_STREAM;
    }
    // A graceful close sends an empty data frame with EOS. If that fails it is logged, and the
    // local close goes ahead.
    if (!abort &&
        sendFrame(TpnFrameHeader::Make(FRAME_TYPE_DATA, FRAME_FLAG_EOS, streamId, 0), nullptr, 0) != SPP_OK)
        TPN_LOG(TPN_ERROR, "SppTcpConnection::CloseStream(sock=%d): sendFrame() fails with error.", _socket.load());
    const int result = stream->Close();
    TPN_LOG(TPN_ERROR, "SppTcpConnection::CloseStream(sock=%d): closing stream %d", _socket.load(), streamId);
    // An abort goes to the peer only when this Close succeeded.
    if (result == SPP_OK && abort)
        sendAbortStream(streamId);
    _streams->ReleaseStream(stream, result == SPP_OK ? 2 : 1);
    return result;
}

int SppTcpConnection::WaitForNewStream(int* streamId, int timeoutMs) {
    *streamId = -1;
    auto notConnected = [this] {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::WaitForNewStream(sock=%d): not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    };
    if (getState() != CONNECTED)
        return notConnected();
    // With a negative timeout the deadline is ignored, and the wait goes in 250 ms slices until a
    // stream arrives or the state changes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(_newStreamMutex);
    while (_newStreamIds.empty()) {
        auto slice = std::chrono::steady_clock::duration(NEW_STREAM_WAIT_SLICE);
        // Example: a 1000 ms timeout with 300 ms left waits 300 ms. Past the deadline the slice is
        // zero, and the check below returns TIMEOUT.
        if (timeoutMs >= 0)
            slice = std::max(std::chrono::steady_clock::duration::zero(),
                             deadline - std::chrono::steady_clock::now());
        _newStreamCondition.wait_for(lock, slice);
        // Checked after each wake, so a close or a dead reader ends the wait.
        if (getState() != CONNECTED)
            return notConnected();
        if (timeoutMs >= 0 && _newStreamIds.empty() && std::chrono::steady_clock::now() >= deadline)
            return SPP_ERROR_TIMEOUT;
    }
    UpdateActivityTime();
    *streamId = _newStreamIds.front();
    _newStreamIds.pop_front();
    return SPP_OK;
}

bool SppTcpConnection::IsStreamOpen(int streamId) {
    // Reports false on a DEAD link even for a stream that still holds received data, which Recv
    // would still deliver.
    if (getState() != CONNECTED)
        return false;
    SppTcpStream* stream = _streams->GetStream(streamId);
    if (stream == nullptr)
        return false;
    const bool open = stream->IsOpen();
    _streams->ReleaseStream(stream, 1);
    return open;
}
