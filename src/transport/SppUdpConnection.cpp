/*
 * Runs one UDP link between two peers. RdVWithPeer trades PING and ACK datagrams that carry a
 * rendezvous payload until this side has both sent and heard an ACK (or sees the peer already
 * sending DATA). It then binds the socket and peer address and starts a reader and a writer
 * thread. The reader takes datagrams only from the peer, files DATA into streams, batches
 * acknowledgements and marks the link DEAD after too long a silence; the writer, woken by a
 * semaphore, the reader or its timers, sends new packets, retransmissions, keep-alives and abort
 * resends through a pacer. Both threads loop only while the state, guarded by _stateMutex, is
 * CONNECTED; CloseConnection sets CLOSED, wakes them and joins them. Each GetStream, CreateStream
 * or GetOpenStream is matched by ReleaseStream, with a count of 2 when a successful Close also
 * drops the table's reference.
 */
#include "transport/SppUdpConnection.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "foundation/TpnLog.h"
#include "network/SocketUtils.h"
#include "transport/RdvPayload.h"
#include "transport/SppManager.h"
#include "transport/SppPacer.h"
#include "transport/SppTick.h"

namespace {

// Value _socket must still hold when a handshake binds the connection.
constexpr int _Port_INVALID_SOCKET = -1;
// Sleep after a handshake round whose send failed; a successful send resets the pause to this
// value.
constexpr int RDV_PAUSE_MS = 100;
// Pause applied to the next failed send after a bad or unreadable answer; the next successful send
// resets it to RDV_PAUSE_MS.
constexpr int RDV_PAUSE_AFTER_BAD_ANSWER_MS = 110;
// The handshake read waits for the time elapsed since the start, clamped to these bounds: at 40 ms
// it waits 100, at 300 ms it waits 300, at 2 s it waits 500.
constexpr int RDV_MIN_WAIT_MS = 100;
constexpr int RDV_MAX_WAIT_MS = 500;
// CONNECT_MULTIPLE sends each round to the peer's port and the 49 ports after it.
constexpr int RDV_MULTIPLE_PORTS = 50;
// A CONNECT_MULTIPLE round still counts as sent with up to 5 of its 50 sends failed; 6 failures
// make it a failed round.
constexpr int RDV_MULTIPLE_MAX_FAILURES = 5;
// Poll period of threads waiting for the state to leave NOT_CONNECTED.
constexpr int STATE_POLL_MS = 10;
// With no time limit, WaitForNewStream waits in slices of this length and checks the state after
// each one.
constexpr int NEW_STREAM_WAIT_SLICE_MS = 500;
// Pending stream aborts are sent again after more than this long without an acknowledgement.
constexpr uint32_t ABORT_RESEND_INTERVAL_MS = 1000;
// One readPackets call drains at most this many datagrams, so that a flood
// cannot keep the reader from acknowledging and checking its time-out.
constexpr int MAX_DATAGRAMS_PER_READ = 512;
// Datagrams from strangers are logged at most this often.
constexpr uint32_t FOREIGN_LOG_INTERVAL_MS = 10000;
// An idle writer sends a KEEP-ALIVE this often: the side that hears nothing
// cannot make its peer send more, so several must be lost in a row before
// the connection time-out ends the link.
constexpr uint32_t KEEP_ALIVE_INTERVAL_MS = 1000;
// Queued acknowledgements go out without waiting for the interval once
// there are this many: a quarter of a stream's send window, so that a fast
// link's senders get room long before the interval ends, and one lost ACK
// never covers a whole window.
constexpr int ACK_BATCH_RECORDS = 8;
// A connected side answers its peer's late handshake packets at most this
// often.
constexpr uint32_t RDV_ANSWER_INTERVAL_MS = 500;
// The receive buffer assumed when the system did not report one: a stock
// kernel's default.
constexpr int DEFAULT_RECEIVE_BUFFER_BYTES = 212992;

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Milliseconds from `now` until `intervalMs` after `since`; 0 when due.
int msUntil(uint32_t since, uint32_t intervalMs, uint32_t now) {
    // For example, since 1000, interval 25 and now 1010 give 15; now 1030 gives 0. The subtraction
    // only happens when elapsed is below the interval, so it cannot go negative.
    const uint32_t elapsed = SppTickElapsed(since, now);
    return elapsed >= intervalMs ? 0 : static_cast<int>(intervalMs - elapsed);
}

// Dotted quad of an address, for the log lines.
std::string ipText(const sockaddr_in& address) {
    char buffer[kIpAddressTextSize];
    const char* text = IpAddressToString(address.sin_addr.s_addr, buffer);
    // An address that cannot be converted logs as an empty string.
    return text != nullptr ? text : "";
}

int portOf(const sockaddr_in& address) {
    return ntohs(address.sin_port);
}

// Only the IPv4 address and port are compared; other fields of the structures are ignored.
bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

// Takes the shared resources (config, packet pools) from the manager and hands itself to the
// stream list as the UdpStreamHost through which streams report queued packets.
SppUdpConnection::SppUdpConnection(SppDatagramSocket& datagrams) : _datagrams(datagrams) {
    TPN_ASSERT(_theSppManager);
    if (_theSppManager != nullptr)
        _resources = _theSppManager->GetResources();
    _streams = std::make_unique<UdpStreamList>(static_cast<UdpStreamHost&>(*this), _resources);
    _stats[STAT_RESERVED] = 0xFFFFFFFFu;
    // Non-blocking eventfd that WakeThreads writes to so the reader's wait returns; eventfd gives
    // -1 on failure, and every use of _wakeFd checks for that.
    _wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SppUdpConnection::~SppUdpConnection() {
    (void)CloseConnection(true);
    TPN_ASSERT(_state != CONNECTED);
    // Streams are freed only after both threads have stopped, since each thread closes all streams
    // when it ends.
    _streams.reset();
    if (_wakeFd != -1)
        ::close(_wakeFd);
}

int SppUdpConnection::getState() {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _state;
}

void SppUdpConnection::setState(int state) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    _state = state;
}

// NOT_CONNECTED does not count as closed: the connection can still be used for a handshake.
bool SppUdpConnection::IsClosed() {
    const int state = getState();
    return state == DEAD || state == CLOSED;
}

// One semaphore unit for each packet a stream queues; the writer uses one unit for each new packet
// it collects.
void SppUdpConnection::OnPacketsQueued(int count) {
    _sendSemaphore.Post(count);
}

uint32_t SppUdpConnection::NowTick() {
    return SppTickCount();
}

// ---------------------------------------------------------------- handshake

int SppUdpConnection::RdVWithPeer(int socket, sockaddr_in& peerAddress, int traversalBehavior,
                                  const std::string& rdvLocation, const std::string& rdvPeerName, uint32_t number,
                                  int deadlineMs) {
    // Each connection runs the handshake once, from NOT_CONNECTED only.
    if (getState() != NOT_CONNECTED)
        return SPP_ERROR_ALREADY_CONNECTED;
    if (traversalBehavior == CONNECT_NAT_UNSUPPORTED) {
        TPN_LOG(TPN_ERROR,
                "RdVWithPeer(sock=%d): Cannot connect! This NAT combination to this peer is not supported ( peer %s:%d )",
                socket, ipText(peerAddress).c_str(), portOf(peerAddress));
        return SPP_ERROR_TRAVERSAL_NOT_SUPPORTED;
    }
    const uint32_t start = SppTickCount();
    auto elapsed = [start] { return SppTickElapsed(start, SppTickCount()); };
    // Checked after the start tick is taken, so a zero or negative deadline fails at once without
    // sending anything.
    if (deadlineMs <= 0)
        return SPP_ERROR_TIMEOUT;

    // The payload is built once; every PING and ACK of this handshake carries it, and it is kept
    // afterwards in _rdvAck.
    const RdvPayload ours(number, rdvLocation, rdvPeerName);
    unsigned char payload[SPP_MAX_PAYLOAD_SIZE];
    const int payloadSize = ours.Build(payload, sizeof payload);
    TPN_ASSERT(payloadSize >= 0);
    if (payloadSize < 0)
        return SPP_ERROR_IO;

    int pause = RDV_PAUSE_MS;
    bool heardPing = false;
    bool heardAck = false;
    bool sentAck = false;
    bool connected = false;
    SppUdpPacket incoming;
    while (!connected) {
        SppUdpPacket packet;
        // The type follows the last valid answer: PINGs until the peer has been heard, ACKs after
        // that. heardPing and heardAck are both reassigned by each valid answer.
        const int packetType = heardPing || heardAck ? PACKET_TYPE_RDV_ACK : PACKET_TYPE_RDV_PING;
        packet.Init(packetType, payloadSize, payload);

        bool sent = true;
        if (traversalBehavior == CONNECT_DIRECT) {
            const int result = SendTpnPacket(packet, socket, peerAddress);
            if (result != SPP_OK) {
                TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d): sendTpnPacket(%s:%d) got error %d", socket,
                        ipText(peerAddress).c_str(), portOf(peerAddress), result);
                sent = false;
            }
        } else if (traversalBehavior == CONNECT_MULTIPLE) {
            // The peer's NAT may have moved its port a little: cover the next ones.
            int failures = 0;
            for (int i = 0; i < RDV_MULTIPLE_PORTS; ++i) {
                sockaddr_in target = peerAddress;
                // Ports are counted from the peer's port; the uint16_t cast wraps the sum modulo
                // 65536, so port 65500 covers 65500 to 65535 and then 0 to 13.
                target.sin_port = htons(static_cast<uint16_t>(portOf(peerAddress) + i));
                const int result = SendTpnPacket(packet, socket, target);
                if (result != SPP_OK) {
                    TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d): sendTpnPacket(%s:%d) got error %d", socket,
                            ipText(target).c_str(), portOf(target), result);
                    ++failures;
                }
            }
            // The peer address itself is not updated here; that happens only when a valid answer
            // arrives.
            sent = failures <= RDV_MULTIPLE_MAX_FAILURES;
        } else {
            TPN_LOG(TPN_ERROR, "RdVWithPeer(sock=%d): Cannot connect! Unknown traversal method =%d ( peer %s:%d )",
                    socket, traversalBehavior, ipText(peerAddress).c_str(), portOf(peerAddress));
            return SPP_ERROR_TRAVERSAL_NOT_SUPPORTED;
        }

        if (!sent) {
            // A failed round sends no read; the loop still reaches the deadline check below.
            sleepMs(pause);
        } else {
            pause = RDV_PAUSE_MS;
            if (packetType == PACKET_TYPE_RDV_ACK)
                sentAck = true;
            TPN_LOG(TPN_INFO, "RdVWithPeer(sock=%d): Sent to peer %s:%d command %s", socket,
                    ipText(peerAddress).c_str(), portOf(peerAddress),
                    packetType == PACKET_TYPE_RDV_ACK ? "ACK" : "PING");
            // The peer's ACK was heard in an earlier round and ours has just gone out: the
            // handshake is done without waiting for another answer.
            if (sentAck && heardAck) {
                connected = true;
                break;
            }
            // The read time grows with the time already spent, within RDV_MIN_WAIT_MS and
            // RDV_MAX_WAIT_MS.
            const int wait = static_cast<int>(std::clamp<uint32_t>(elapsed(), RDV_MIN_WAIT_MS, RDV_MAX_WAIT_MS));
            sockaddr_in from{};
            // _socket is not yet this socket, so readPacket applies no peer filter and no log
            // limiter during the handshake; incoming is reused and its type is only trusted when
            // the result is SPP_OK.
            const int result = readPacket(wait, socket, incoming, &from);
            const int type = incoming.GetPacketType();
            RdvPayload theirs;
            // A time-out just starts another round, which resends the same kind of packet.
            if (result == SPP_ERROR_TIMEOUT) {
                TPN_LOG(TPN_INFO, "RdVWithPeer(sock=%d): readPacket() timeout waiting message from peer %s:%d",
                        socket, ipText(peerAddress).c_str(), portOf(peerAddress));
            } else if (result != SPP_OK) {
                TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d):  readPacket() from peer %s:%d failed with error %d",
                        socket, ipText(peerAddress).c_str(), portOf(peerAddress), result);
                sleepMs(RDV_PAUSE_MS);
                pause = RDV_PAUSE_AFTER_BAD_ANSWER_MS;
            } else if (sentAck && (type == PACKET_TYPE_DATA || type == PACKET_TYPE_KEEP_ALIVE) &&
                       sameAddress(from, peerAddress)) {
                // The peer is connected already, so it heard our ACK and
                // only its own final ACK was lost. The DATA is dropped: the
                // peer sends it again.
                connected = true;
                break;
            } else if (type != PACKET_TYPE_RDV_PING && type != PACKET_TYPE_RDV_ACK) {
                TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d): readPacket() returned unexpected packet type %d", socket,
                        type);
                sleepMs(RDV_PAUSE_MS);
                pause = RDV_PAUSE_AFTER_BAD_ANSWER_MS;
            } else if (!theirs.Parse(incoming.GetPayload(), incoming.GetPayloadSize())) {
                TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d): readPacket() returned invalid Rdv packet (type: %d)",
                        socket, type);
                sleepMs(RDV_PAUSE_MS);
                pause = RDV_PAUSE_AFTER_BAD_ANSWER_MS;
            } else if (theirs.GetLocation() != rdvLocation) {
                TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d): unexpected Ping or Ack cmd with location mismatch: %s",
                        socket, theirs.GetLocation().c_str());
                sleepMs(RDV_PAUSE_MS);
                pause = RDV_PAUSE_AFTER_BAD_ANSWER_MS;
            } else if (theirs.GetPeerName() != rdvPeerName) {
                TPN_LOG(TPN_WARNING,
                        "RdVWithPeer(sock=%d): unexpected Ping or Ack cmd with Rdv.peerName mismatch myName: %s != %s ",
                        socket, theirs.GetPeerName().c_str(), rdvPeerName.c_str());
                sleepMs(RDV_PAUSE_MS);
                pause = RDV_PAUSE_AFTER_BAD_ANSWER_MS;
            } else {
                // From now on the peer is exactly the address that answered.
                peerAddress = from;
                heardPing = type == PACKET_TYPE_RDV_PING;
                heardAck = type == PACKET_TYPE_RDV_ACK;
                if (sentAck && heardAck) {
                    connected = true;
                    break;
                }
            }
        }
        // For example, with a 3000 ms deadline a round that ends at 3010 ms returns
        // SPP_ERROR_TIMEOUT even if the peer was heard.
        if (elapsed() >= static_cast<uint32_t>(deadlineMs)) {
            TPN_LOG(TPN_WARNING, "RdVWithPeer(sock=%d): rendezVous FAILED ( peer %s:%d )", socket,
                    ipText(peerAddress).c_str(), portOf(peerAddress));
            return SPP_ERROR_TIMEOUT;
        }
    }

    TPN_ASSERT(_Port_INVALID_SOCKET == _socket);
    {
        // Under _linkMutex because SendTpnPacket and IsFromPeer read the socket and peer address
        // from other threads.
        std::lock_guard<std::mutex> lock(_linkMutex);
        _socket = socket;
        _peerAddress = peerAddress;
    }
    // Kept so that OnReceivedRdvPacket can answer the peer's late handshake packets with the same
    // ACK.
    _rdvAck.Init(PACKET_TYPE_RDV_ACK, payloadSize, payload);
    // The granted receive buffer size later sizes the writer's pacer burst.
    _receiveBufferBytes = _datagrams.RequestBuffers(socket, _resources._config->_socketBufferBytes);
    const int result = startThreads();
    if (result != SPP_OK) {
        TPN_LOG(TPN_ERROR, "RdVWithPeer(sock=%d): rendezVous succeed but threadStart() failed with %d", socket,
                result);
        // Unbinding leaves the connection NOT_CONNECTED and free for another handshake.
        std::lock_guard<std::mutex> lock(_linkMutex);
        _socket = -1;
        _peerAddress = sockaddr_in{};
    }
    return result;
}

// ---------------------------------------------------------------- threads

bool SppUdpConnection::CreateThread(ThreadRole role, std::thread& thread, std::function<void()> body) {
    (void)role;
    try {
        // std::thread throws std::system_error when it cannot start a thread, which becomes a
        // false return; the role is not used here.
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

int SppUdpConnection::startThreads() {
    // _startMutex keeps a start and stopThreads from running at the same time.
    std::lock_guard<std::mutex> lock(_startMutex);
    if (getState() != NOT_CONNECTED) {
        TPN_ASSERT(false);
        return SPP_ERROR_ALREADY_CONNECTED;
    }
    // The reader is started first; it waits in WaitWhileNotConnected until the state changes, so
    // it does nothing before the writer exists.
    if (!CreateThread(ThreadRole::READER, _readerThread, [this] { PerformReaderProcessing(); }))
        return SPP_ERROR_THREAD_START;
    if (!CreateThread(ThreadRole::WRITER, _writerThread, [this] { PerformWriterProcessing(); })) {
        // The reader waits for the state to leave NOT_CONNECTED: a failed
        // state ends that wait, and the connection is unused again after.
        setState(DEAD);
        _readerThread.join();
        setState(NOT_CONNECTED);
        return SPP_ERROR_THREAD_START;
    }
    // Leaving NOT_CONNECTED releases both threads from WaitWhileNotConnected.
    setState(CONNECTED);
    return SPP_OK;
}

int SppUdpConnection::stopThreads() {
    std::lock_guard<std::mutex> lock(_startMutex);
    int state = CLOSED;
    {
        std::lock_guard<std::mutex> stateLock(_stateMutex);
        // The swap sets CLOSED and reads the old state in one step under the state lock, so
        // neither thread can see a half-done change.
        std::swap(state, _state);
    }
    // Nothing was started, so there is nothing to join; the state is still left at CLOSED.
    if (state == NOT_CONNECTED)
        return SPP_OK;
    TPN_ASSERT((state == CONNECTED) || (state == DEAD));
    // Both threads must be woken: the reader may sleep in WaitReadable for up to the connection
    // time-out and the writer on the semaphore for up to the keep-alive interval.
    WakeThreads();
    TPN_LOG(TPN_DEBUG, "SppUdpConnection::stopThreads terminating reader 0x%x",
            static_cast<unsigned>(_readerThread.native_handle()));
    if (_readerThread.joinable())
        _readerThread.join();
    TPN_LOG(TPN_DEBUG, "SppUdpConnection::stopThreads terminating writer 0x%x",
            static_cast<unsigned>(_writerThread.native_handle()));
    if (_writerThread.joinable())
        _writerThread.join();
    TPN_LOG(TPN_DEBUG, "SppUdpConnection::stopThreads succeeded");
    return SPP_OK;
}

void SppUdpConnection::WakeThreads() {
    // The reader never reads the counter: once written it stays readable.
    const uint64_t one = 1;
    // Adding 1 makes the counter non-zero, which keeps the eventfd readable for every later wait.
    if (_wakeFd != -1)
        (void)!::write(_wakeFd, &one, sizeof one);
    // A unit without a packet: the writer finds nothing to send and sees
    // the state.
    _sendSemaphore.Post(1);
}

void SppUdpConnection::WaitWhileNotConnected() {
    // Also returns on DEAD, which a failed writer start sets, so the reader thread can be joined.
    while (getState() == NOT_CONNECTED)
        sleepMs(STATE_POLL_MS);
}

// ---------------------------------------------------------------- reader

void SppUdpConnection::PerformReaderProcessing() {
    WaitWhileNotConnected();
    const SppConfig& config = *_resources._config;
    // lastValid is the tick of the latest accepted datagram; lastAcks and lastStats time the
    // acknowledgement flush and the statistics copy.
    uint32_t lastValid = SppTickCount();
    uint32_t lastAcks = lastValid;
    uint32_t lastStats = lastValid;
    bool dead = false;
    std::vector<UdpPacketIn*> batch;
    while (getState() == CONNECTED) {
        // Sleeps until a datagram comes or something falls due: the queued
        // acknowledgements, the statistics, the dead-link limit. Closing the
        // connection wakes it.
        const uint32_t before = SppTickCount();
        // The +1 wakes the reader just past the limit tested with > below: with a 15000 ms
        // time-out and the last datagram at tick 0, it wakes at 15001, and 15001 > 15000 ends the
        // link.
        int waitMs = std::min(msUntil(lastValid, config._connectionTimeoutMs + 1, before),
                              msUntil(lastStats, config._statsIntervalMs, before));
        // Queued acknowledgements shorten the wait only when there are some; otherwise the ack
        // interval does not wake the reader.
        if (_pendingAcks.Size() > 0)
            waitMs = std::min(waitMs, msUntil(lastAcks, config._ackIntervalMs, before));
        const int result = readPackets(waitMs, batch);
        if (result == SPP_ERROR_TIMEOUT) {
            const uint32_t silence = SppTickElapsed(lastValid, SppTickCount());
            // A time-out short of the limit only falls through to the acknowledgement and
            // statistics checks.
            if (silence > static_cast<uint32_t>(config._connectionTimeoutMs)) {
                sockaddr_in peer{};
                {
                    std::lock_guard<std::mutex> lock(_linkMutex);
                    peer = _peerAddress;
                }
                TPN_LOG(TPN_WARNING, "SppUdpConnection::PerformReaderProcessing(sock=%d): link to %s:%d is DEAD, %u ms since the last datagram",
                        _socket.load(), ipText(peer).c_str(), portOf(peer), silence);
                dead = true;
                break;
            }
        } else if (result != SPP_OK) {
            // readPackets reports an error only when it returns no packets; the release returns
            // anything the batch still holds to the pool.
            _resources._packetInPool->ReleaseMany(batch);
            dead = true;
            break;
        } else {
            for (auto i = batch.begin(); i != batch.end(); ++i) {
                // OnPacketReceived either hands the packet on or returns it to the pool, and nulls
                // the pointer either way.
                OnPacketReceived(*i);
                TPN_ASSERT(NULL == *i);
                // Any datagram that passed readPacket's checks refreshes the liveness time,
                // keep-alives and handshake packets included.
                lastValid = SppTickCount();
            }
            batch.clear();
        }
        const uint32_t now = SppTickCount();
        // Flushed on the interval even when data just came, so acknowledgements wait at most one
        // interval plus the read time.
        if (SppTickElapsed(lastAcks, now) >= static_cast<uint32_t>(config._ackIntervalMs)) {
            sendAcks();
            lastAcks = now;
        }
        if (_acksReceived) {
            // The writer applies them and looks for losses they show.
            _acksReceived = false;
            // _writerWake makes the writer run its retransmission check at once instead of waiting
            // for the check interval.
            _writerWake = true;
            _sendSemaphore.Post(1);
        }
        if (SppTickElapsed(lastStats, now) >= static_cast<uint32_t>(config._statsIntervalMs)) {
            CopyPoolPeaks();
            lastStats = now;
        }
    }
    if (dead) {
        {
            std::lock_guard<std::mutex> lock(_stateMutex);
            // Only CONNECTED turns into DEAD, so a CLOSED set by stopThreads is never overwritten.
            if (_state == CONNECTED)
                _state = DEAD;
        }
        // Wakes the writer so it sees the state and ends too.
        WakeThreads();
    }
    // Both threads close all streams on the way out, whichever of them ends first.
    _streams->CloseAllStreams();
}

int SppUdpConnection::readPackets(int timeoutMs, std::vector<UdpPacketIn*>& packetsIn) {
    TPN_ASSERT(packetsIn.empty());
    int result = SPP_ERROR_TIMEOUT;
    UdpPacketIn* packet = nullptr;
    // Only the first read waits; later reads use a zero wait and take only datagrams already
    // queued. Rejected datagrams also count toward the 512.
    for (int reads = 0; reads < MAX_DATAGRAMS_PER_READ && getState() == CONNECTED; ++reads) {
        if (packet == nullptr) {
            // A buffer is taken only after the previous one was kept; a rejected datagram's buffer
            // is reused for the next read.
            packet = _resources._packetInPool->Get();
            if (packet == nullptr) {
                TPN_ASSERT(false);
                result = SPP_ERROR_NO_PACKET;
                break;
            }
        }
        sockaddr_in from{};
        result = readPacket(reads == 0 ? timeoutMs : 0, _socket, *packet, &from);
        if (result == SPP_OK) {
            packetsIn.push_back(packet);
            packet = nullptr;
            continue;
        }
        if (result == SPP_ERROR_INVALID_PACKET)
            continue;
        // A time-out here just means the queue was drained.
        if (result != SPP_ERROR_TIMEOUT)
            TPN_LOG(TPN_ERROR, "SppUdpConnection::readPackets(sock=%d): got an error %d", _socket.load(), result);
        break;
    }
    // The last buffer taken but not filled goes back to the pool.
    if (packet != nullptr)
        _resources._packetInPool->Release(packet);
    // Packets already read win over a later error: three good datagrams then an I/O error give
    // SPP_OK with three, and the error comes back on the next call.
    if (!packetsIn.empty())
        return SPP_OK;
    // A call that saw only rejected datagrams reports a time-out, so the reader never treats them
    // as a failure.
    return result == SPP_ERROR_INVALID_PACKET ? SPP_ERROR_TIMEOUT : result;
}

int SppUdpConnection::readPacket(int timeoutMs, int socket, SppUdpPacket& packet, sockaddr_in* from) {
    // Waits on both the socket and the wake eventfd, so a close ends the wait early.
    const int ready = _datagrams.WaitReadable(socket, _wakeFd, timeoutMs);
    if (ready == SPP_ERROR_TIMEOUT)
        return SPP_ERROR_TIMEOUT;
    if (ready != SPP_OK) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::readPacket(sock=%d): select() FAILED", socket);
        return SPP_ERROR_IO;
    }
    sockaddr_in sender{};
    const int received = _datagrams.ReceiveFrom(socket, packet.GetDatagram(), SPP_RECEIVE_CAPACITY, sender);
    if (received < 0) {
        // A receive that would block counts as a time-out, not an I/O error.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SPP_ERROR_TIMEOUT;
        TPN_LOG(TPN_WARNING, "SppUdpConnection::readPacket(sock=%d): got socket/WSA error %d", socket, errno);
        return SPP_ERROR_IO;
    }
    // While connected, a stranger's datagram is only counted: checking it
    // first would let anyone write warnings into the log at line rate.
    const bool connected = socket == _socket;
    if (connected && !IsFromPeer(sender))
        return SPP_ERROR_INVALID_PACKET;
    // The log limiter is passed only once connected, so its state serves the running link.
    if (!packet.CheckReceived(socket, received, connected ? &_logLimiter : nullptr)) {
        ++_invalidDatagrams;
        return SPP_ERROR_INVALID_PACKET;
    }
    if (from != nullptr)
        *from = sender;
    return SPP_OK;
}

bool SppUdpConnection::IsFromPeer(const sockaddr_in& from) {
    {
        std::lock_guard<std::mutex> lock(_linkMutex);
        if (sameAddress(from, _peerAddress))
            return true;
    }
    // Datagrams from strangers are counted with the invalid ones.
    ++_invalidDatagrams;
    const uint32_t now = SppTickCount();
    // The first stranger is always logged, later ones at most once per FOREIGN_LOG_INTERVAL_MS:
    // datagrams at 0 s, 3 s and 12 s log at 0 s and 12 s.
    if (!_foreignLogged || SppTickElapsed(_lastForeignLogTick, now) >= FOREIGN_LOG_INTERVAL_MS) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::readPacket(sock=%d): dropped datagram from %s:%d, not the peer",
                _socket.load(), ipText(from).c_str(), portOf(from));
        _foreignLogged = true;
        _lastForeignLogTick = now;
    }
    return false;
}

// Handlers that keep the packet set packetIn to null; whatever is left is returned to the pool at
// the end.
void SppUdpConnection::OnPacketReceived(UdpPacketIn*& packetIn) {
    TPN_ASSERT(packetIn);
    if (packetIn == nullptr)
        return;
    const int packetType = packetIn->GetPacketType();
    // Only a peer that has finished its handshake sends these types, so seeing one stops answers
    // to its handshake packets.
    if (packetType == PACKET_TYPE_DATA || packetType == PACKET_TYPE_ACK || packetType == PACKET_TYPE_KEEP_ALIVE)
        _peerShownConnected = true;
    switch (packetType) {
    case PACKET_TYPE_ACK:
        OnReceivedAckPacket(*packetIn);
        break;
    case PACKET_TYPE_KEEP_ALIVE:
        break;
    case PACKET_TYPE_RDV_PING:
    case PACKET_TYPE_RDV_ACK:
        OnReceivedRdvPacket();
        break;
    case PACKET_TYPE_ABORT_STREAM:
        OnReceivedAbortStream(packetIn->GetStreamId());
        break;
    case PACKET_TYPE_ABORT_STREAM_ACK:
        OnReceivedAbortStreamAck(packetIn->GetStreamId());
        break;
    case PACKET_TYPE_DATA:
        OnReceivedDataPacket(packetIn);
        break;
    default:
        SPP_LOG_LIMITED(&_logLimiter, SppTickCount(), TPN_ERROR,
                        "SppUdpConnection::OnPacketReceived(), unknown packet type %d", packetType);
        break;
    }
    if (packetIn != nullptr)
        _resources._packetInPool->Release(packetIn);
    TPN_ASSERT(NULL == packetIn);
}

void SppUdpConnection::OnReceivedRdvPacket() {
    // Our final ACK was lost: the peer still runs the handshake and sends
    // PINGs or ACKs until it hears one. Once it shows it is connected, two
    // connected sides must not answer each other's stray packets for ever.
    const uint32_t now = SppTickCount();
    // Otherwise at most one answer per RDV_ANSWER_INTERVAL_MS: PINGs at 0, 200 and 600 ms are
    // answered at 0 and 600 ms.
    if (_peerShownConnected || (_rdvAnswered && SppTickElapsed(_lastRdvAnswerTick, now) < RDV_ANSWER_INTERVAL_MS))
        return;
    _rdvAnswered = true;
    _lastRdvAnswerTick = now;
    // A copy is sent because SendTpnPacket writes the checksum into the packet it is given.
    SppUdpPacket answer = _rdvAck;
    const int result = SendTpnPacket(answer);
    if (result != SPP_OK)
        TPN_LOG(TPN_WARNING, "SppUdpConnection::OnReceivedRdvPacket(sock=%d): got error %d", _socket.load(), result);
}

void SppUdpConnection::OnReceivedDataPacket(UdpPacketIn*& packetIn) {
    ++_stats[STAT_DATA_RECEIVED];
    const int packetStreamId = packetIn->GetStreamId();
    const int packetNumber = packetIn->GetPacketNumber();
    const int retransmitCounter = packetIn->GetRetransmitCounter();
    const bool opens = packetIn->HasFlag(PACKET_FLAG_OPEN_STREAM);
    bool created = false;
    // GetStream takes a reference that each path below releases.
    Stream* stream = _streams->GetStream(packetStreamId);
    // A retransmitted first packet of a stream the peer opened earlier
    // belongs to that stream: it must be acknowledged there, or the peer's
    // window never empties. One that names a stream of ours is a clash.
    if (stream != nullptr && opens && !stream->IsCreatedByPeer()) {
        // The clashing packet is dropped without an acknowledgement.
        _streams->ReleaseStream(stream, 1);
        return;
    }
    // A first sending on the id of a stream whose first packet the peer
    // knows we have is a new stream: the peer ended the old one and we
    // missed it. Filed there, it would count as delivered and vanish.
    if (stream != nullptr && opens && retransmitCounter == 0 && packetNumber == UdpStreamIn::FIRST_PACKET_NUMBER &&
        stream->In().HasMovedPastFirstWindow()) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::OnReceivedDataPacket(sock=%d): stream %d reopened by the peer, "
                "the old one ends", _socket.load(), packetStreamId);
        // A successful Close also drops the table's reference, hence 2; after that a fresh stream
        // is created on the same id below.
        _streams->ReleaseStream(stream, stream->Close(true) == SPP_OK ? 2 : 1);
        stream = nullptr;
    }
    if (stream == nullptr) {
        // Checked only for ids with no live stream, against the record NoteEnded keeps of streams
        // whose end was delivered.
        if (_streams->IsEndedStreamResend(packetStreamId, packetNumber, retransmitCounter)) {
            // The peer missed our acknowledgement of a stream whose end was
            // delivered; without one its graceful close never ends.
            queueAck(packetStreamId, packetNumber, retransmitCounter);
            return;
        }
        // Only a packet flagged as opening a stream creates one; any other packet for an unknown
        // id is dropped silently.
        if (opens) {
            stream = _streams->CreateStream(false, packetStreamId);
            created = stream != nullptr;
        }
    }
    if (stream == nullptr)
        return;
    TPN_ASSERT(stream->GetId() == packetStreamId);
    // Refused packets are counted and not acknowledged, so the peer sends them again.
    if (stream->In().AddPacket(packetIn)) {
        queueAck(packetStreamId, packetNumber, retransmitCounter);
        // Announced only after its first packet is accepted, so WaitForNewStream never reports a
        // stream that holds no data.
        if (created)
            notifyNewStream(packetStreamId);
    } else {
        ++_stats[STAT_DATA_REFUSED];
    }
    _streams->ReleaseStream(stream, 1);
}

void SppUdpConnection::OnReceivedAckPacket(const SppUdpPacket& packet) {
    ++_stats[STAT_ACK_RECEIVED];
    const int payloadSize = packet.GetPayloadSize();
    // An empty ACK carries no records and only logs, through the limiter.
    if (payloadSize == 0) {
        SPP_LOG_LIMITED(&_logLimiter, SppTickCount(), TPN_WARNING,
                        "SppUdpConnection::OnReceivedAckPacket(sock=%d): datasize is zero", _socket.load());
        return;
    }
    const uint32_t now = SppTickCount();
    const unsigned char* record = packet.GetPayload();
    // Each record is 4 bytes; bytes beyond the last full record are ignored, so a 10-byte payload
    // gives 2 records.
    for (int i = 0; i < payloadSize / 4; ++i, record += 4) {
        const int streamId = record[0];
        Stream* stream = _streams->GetStream(streamId);
        if (stream == nullptr) {
            SPP_LOG_LIMITED(&_logLimiter, now, TPN_WARNING,
                            "SppUdpConnection::OnReceivedAckPacket(sock=%d): invalid stream %d", _socket.load(),
                            streamId);
            continue;
        }
        // Byte 0 is the stream id, bytes 2 and 3 a 16-bit big-endian number, byte 1 the other
        // field: bytes 05 00 01 2C give stream 5, number 300 and 0.
        stream->Out().ReceiveAckRecord((record[2] << 8) | record[3], record[1], now);
        _streams->ReleaseStream(stream, 1);
        // Set only for records that reached a stream; the reader loop turns it into a wake-up for
        // the writer.
        _acksReceived = true;
    }
}

void SppUdpConnection::OnReceivedAbortStream(int streamId) {
    Stream* stream = _streams->GetStream(streamId);
    if (stream != nullptr) {
        const int result = stream->Close(true);
        // The abort may not come from the peer's end of the stream (a stray
        // resend, or forged: nothing authenticates it), so the peer's end is
        // aborted as if we had, until it acknowledges. Sent before the
        // acknowledgement: the side that aborted first then finds its
        // stream gone and only answers.
        if (result == SPP_OK)
            AbortTowardsPeer(streamId);
        // When the close succeeded the table's reference goes too, hence 2.
        _streams->ReleaseStream(stream, result == SPP_OK ? 2 : 1);
    }
    // Acknowledged even when no stream matches, so the peer stops resending its abort.
    sendAbortStreamAck(streamId);
}

void SppUdpConnection::OnReceivedAbortStreamAck(int streamId) {
    _streams->NoteAbortAcknowledged(streamId);
}

void SppUdpConnection::queueAck(int streamId, int packetNumber, int retransmitCounter) {
    // A few records per ACK packet, sent as they come: one lost ACK then
    // leaves the sender later ones that show what it missed, where an ACK
    // for a whole window lost with it would stall the window until the
    // retransmission time-out.
    _pendingAcks.Queue(streamId, packetNumber, retransmitCounter);
    // A full batch goes out at once; smaller ones wait for the reader's ack interval.
    if (_pendingAcks.Size() >= ACK_BATCH_RECORDS)
        sendAcks();
}

void SppUdpConnection::sendAcks() {
    SppUdpPacket packet;
    // Nothing queued means no packet is sent.
    if (!_pendingAcks.TakeAckPacket(packet))
        return;
    const int result = SendTpnPacket(packet);
    if (result != SPP_OK)
        TPN_LOG(TPN_WARNING, "SppUdpConnection::sendAcks(sock=%d): got error %d", _socket.load(), result);
}

void SppUdpConnection::notifyNewStream(int streamId) {
    {
        std::lock_guard<std::mutex> lock(_newStreamMutex);
        // Ids queue in arrival order; WaitForNewStream hands them out from the front.
        _newStreamIds.push_back(streamId);
    }
    _newStreamCondition.notify_all();
}

void SppUdpConnection::CopyPoolPeaks() {
    _stats[STAT_PACKET_IN_PEAK] = static_cast<uint32_t>(_resources._packetInPool->GetMaxObjectCount());
    _stats[STAT_PACKET_OUT_PEAK] = static_cast<uint32_t>(_resources._packetOutPool->GetMaxObjectCount());
}

// ---------------------------------------------------------------- writer

void SppUdpConnection::PerformWriterProcessing() {
    // The writer starts only when the state leaves NOT_CONNECTED, and ends at once if that state
    // is DEAD.
    WaitWhileNotConnected();
    TPN_ASSERT(getState() != NOT_CONNECTED);
    const SppConfig& config = *_resources._config;
    uint32_t lastAbortResend = SppTickCount();
    uint32_t lastRetransmitCheck = lastAbortResend;
    uint32_t lastSend = lastAbortResend;
    // Some stream has packets in its window: the retransmission check runs
    // every interval. Otherwise nothing is due before the next keep-alive
    // or abort resend, and the writer sleeps until then or until Send or a
    // close wakes it.
    bool inFlight = false;
    // The peer's buffer is taken to be as large as ours: both ask for the
    // same, and the same system limit usually caps both.
    const int receiveBuffer = _receiveBufferBytes;
    // The burst is sized from our granted receive buffer, or the stock default when none was
    // reported.
    SppPacer pacer(SppPacer::BurstFor(receiveBuffer > 0 ? receiveBuffer : DEFAULT_RECEIVE_BUFFER_BYTES,
                                      SPP_MAX_DATAGRAM_SIZE));
    struct Outgoing {
        Stream* stream;
        UdpPacketOut* packet;
    };
    while (getState() == CONNECTED) {
        std::vector<Stream*> streams;
        std::vector<Outgoing> outgoing;
        const uint32_t now = SppTickCount();
        const uint32_t checkInterval = static_cast<uint32_t>(config._retransmitCheckIntervalMs);
        int waitMs = 0;
        if (inFlight) {
            // With packets in flight the writer wakes one tick past each check interval: last
            // check at 1000, interval 25, now 1010 gives a 16 ms wait.
            waitMs = msUntil(lastRetransmitCheck, checkInterval + 1, now);
        } else {
            // Idle, the next due event is the keep-alive after KEEP_ALIVE_INTERVAL_MS without a
            // send, or sooner the abort resend when aborts are pending.
            waitMs = msUntil(lastSend, KEEP_ALIVE_INTERVAL_MS, now);
            if (_streams->HasPendingAborts())
                waitMs = std::min(waitMs, msUntil(lastAbortResend, ABORT_RESEND_INTERVAL_MS + 1, now));
        }
        // The retransmission check runs when due or when the reader signalled new
        // acknowledgements; exchange clears the signal so each one triggers a single check.
        if (inFlight && (waitMs == 0 || _writerWake.exchange(false))) {
            lastRetransmitCheck = now;
            // Recomputed from every stream's window, so the check stops once all windows are
            // empty.
            inFlight = false;
            _streams->GetAllStreams(streams);
            for (Stream* stream : streams) {
                if (getState() != CONNECTED)
                    break;
                for (UdpPacketOut* packet : stream->Out().GetPacketsToRetransmit(now))
                    outgoing.push_back({stream, packet});
                inFlight = inFlight || stream->Out().HasPacketsInWindow();
            }
        } else if (_sendSemaphore.TimedWait(waitMs)) {
            _streams->GetAllStreams(streams);
            for (Stream* stream : streams) {
                if (getState() != CONNECTED)
                    break;
                if (UdpPacketOut* packet = stream->Out().GetNewPacket())
                    outgoing.push_back({stream, packet});
            }
            // One unit per collected packet beyond the first, which TimedWait consumed: three
            // packets mean two TryWait calls, keeping the count equal to packets still queued.
            for (size_t i = 1; i < outgoing.size(); ++i) {
                const bool decremented = _sendSemaphore.TryWait();
                TPN_ASSERT(decremented);
            }
        }

        if (outgoing.empty()) {
            const uint32_t idleNow = SppTickCount();
            if (SppTickElapsed(lastSend, idleNow) >= KEEP_ALIVE_INTERVAL_MS) {
                sendKeepAlive();
                lastSend = idleNow;
            } else if (SppTickElapsed(lastAbortResend, idleNow) > ABORT_RESEND_INTERVAL_MS) {
                if (resendPendingAborts())
                    lastSend = idleNow;
                lastAbortResend = idleNow;
            }
        }
        for (const Outgoing& item : outgoing) {
            // Sleeps in 1 ms steps until the pacer grants a full datagram's budget, or the state
            // changes.
            while (getState() == CONNECTED && !pacer.TryTake(SPP_MAX_DATAGRAM_SIZE, SppTickCount()))
                sleepMs(1);
            if (getState() != CONNECTED)
                break;
            const uint32_t sendTick = SppTickCount();
            const int result = item.stream->Out().Transmit(
                item.packet, sendTick, [this](SppUdpPacket& packet) { return SendTpnPacket(packet); });
            if (result == SPP_ERROR_NO_STREAM)
                continue; // the stream closed and gave the packet back
            // Set even when the send failed, so the retransmission check picks the packet up
            // again.
            inFlight = true;
            if (result != SPP_OK) {
                TPN_LOG(TPN_ERROR, "SppUdpConnection::PerformWriterProcessing(sock=%d): sendPacket() returned error %d",
                        _socket.load(), result);
                continue;
            }
            // Only a successful send delays the next keep-alive.
            lastSend = sendTick;
        }
        // Drops the references that GetAllStreams took.
        _streams->ReleaseAllStreams(streams);
    }
    _streams->CloseAllStreams();
}

bool SppUdpConnection::resendPendingAborts() {
    const std::vector<int> pending = _streams->GetPendingAborts();
    for (int streamId : pending)
        sendAbortStream(streamId);
    return !pending.empty();
}

void SppUdpConnection::AbortTowardsPeer(int streamId) {
    // Noted first: the acknowledgement may come back before the send returns.
    _streams->NoteAbortPending(streamId);
    sendAbortStream(streamId);
}

// ---------------------------------------------------------------- sending

int SppUdpConnection::SendTpnPacket(SppUdpPacket& packet) {
    // The lock is held for the whole send, so the close or a failed start cannot clear the socket
    // and address mid-send.
    std::lock_guard<std::mutex> lock(_linkMutex);
    return SendTpnPacket(packet, _socket, _peerAddress);
}

int SppUdpConnection::SendTpnPacket(SppUdpPacket& packet, int socket, const sockaddr_in& address) {
    TPN_ASSERT(packet.GetSignature() == SPP_PROTOCOL_SIGNATURE);
    TPN_ASSERT(packet.GetVersion() == SPP_PROTOCOL_VERSION);
    // Only DATA and ACK packets are counted here.
    if (packet.GetPacketType() == PACKET_TYPE_DATA)
        ++_stats[STAT_DATA_SENT];
    else if (packet.GetPacketType() == PACKET_TYPE_ACK)
        ++_stats[STAT_ACK_SENT];
    // Written after every other header field is set, just before the send.
    packet.WriteChecksum();
    const int sendToResult = _datagrams.SendTo(socket, packet.GetDatagram(), packet.GetDatagramSize(), address);
    if (sendToResult >= 0) {
        TPN_ASSERT(sendToResult == packet.GetDatagramSize());
        if (packet.GetPacketType() == PACKET_TYPE_DATA)
            ++_stats[STAT_TRANSMISSIONS + packet.GetRetransmitCounter()];
        return SPP_OK;
    }
    // A full socket buffer is reported as a time-out rather than as an I/O error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::SendTpnPacket(), sendto() failed with EWOULDBLOCK ");
        return SPP_ERROR_TIMEOUT;
    }
    TPN_LOG(TPN_WARNING, "SppUdpConnection::SendTpnPacket(), sendto() failed, with socket/WSA error %d", errno);
    return SPP_ERROR_IO;
}

int SppUdpConnection::sendControlPacket(int packetType, int streamId) {
    SppUdpPacket packet;
    // Control packets carry no payload; only the two abort types get a stream id, and keep-alives
    // keep the one Init sets.
    packet.Init(packetType, 0, nullptr);
    if (packetType == PACKET_TYPE_ABORT_STREAM || packetType == PACKET_TYPE_ABORT_STREAM_ACK) {
        packet.SetStreamId(streamId);
        TPN_ASSERT(packet.GetSignature() == SPP_PROTOCOL_SIGNATURE);
        TPN_ASSERT(packet.GetVersion() == SPP_PROTOCOL_VERSION);
    }
    return SendTpnPacket(packet);
}

void SppUdpConnection::sendKeepAlive() {
    const int result = sendControlPacket(PACKET_TYPE_KEEP_ALIVE, 0);
    if (result != SPP_OK)
        TPN_LOG(TPN_WARNING, "SppUdpConnection::sendKeepAlive(): got error %d", result);
}

void SppUdpConnection::sendAbortStream(int streamId) {
    const int result = sendControlPacket(PACKET_TYPE_ABORT_STREAM, streamId);
    if (result != SPP_OK)
        TPN_LOG(TPN_WARNING, "SppUdpConnection::sendAbortStream(): got error %d", result);
}

void SppUdpConnection::sendAbortStreamAck(int streamId) {
    const int result = sendControlPacket(PACKET_TYPE_ABORT_STREAM_ACK, streamId);
    if (result != SPP_OK)
        TPN_LOG(TPN_WARNING, "SppUdpConnection::sendAbortStreamAck(sock=%d): got error %d", _socket.load(), result);
}

// ---------------------------------------------------------------- API

int SppUdpConnection::CloseConnection(bool closeSocket) {
    // Serializes the destructor and API callers; a second close just logs and returns SPP_OK.
    std::lock_guard<std::mutex> lock(_closeMutex);
    const int state = getState();
    if (state == CLOSED) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::CloseConnection(sock=%d): already closed", _socket.load());
        return SPP_OK;
    }
    // A never-connected connection is left untouched and reports an error.
    if (state == NOT_CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::CloseConnection(sock=%d): not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    TPN_LOG(TPN_INFO, "SppUdpConnection::CloseConnection(sock=%d)", _socket.load());
    // Streams are closed before the threads are stopped, while the link still stands.
    _streams->CloseAllStreams();
    (void)stopThreads();
    TPN_ASSERT(getState() == CLOSED);
    {
        std::lock_guard<std::mutex> newStreamLock(_newStreamMutex);
    }
    _newStreamCondition.notify_all();
    {
        std::lock_guard<std::mutex> linkLock(_linkMutex);
        // The socket is closed only on request; the peer address is cleared in any case, so no
        // datagram matches it afterwards.
        if (closeSocket && _socket != -1) {
            ::close(_socket);
            _socket = -1;
        }
        _peerAddress = sockaddr_in{};
    }
    _pendingAcks.Clear();
    return SPP_OK;
}

int SppUdpConnection::Send(int streamId, const void* data, int size) {
    UpdateActivityTime();
    TPN_ASSERT(streamId >= 0 && streamId <= SPP_MAX_STREAM_ID);
    if (getState() != CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::Send(sock=%d), not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    // A stream that exists but is no longer open counts as missing.
    Stream* stream = GetOpenStream(streamId);
    if (stream == nullptr) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::Send(sock=%d): %d is not a valid stream id", _socket.load(), streamId);
        return SPP_ERROR_NO_STREAM;
    }
    int result = stream->Out().Send(data, size);
    if (result == SPP_ERROR_STALLED) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::Send(sock=%d): stream %d aborted, the peer stopped acknowledging",
                _socket.load(), streamId);
        // Close gives SPP_OK only the first time; then AbortStalledStream tells the peer and drops
        // the table's reference.
        if (stream->Close(true) == SPP_OK)
            AbortStalledStream(stream);
        result = SPP_ERROR_NO_STREAM;
    }
    UpdateActivityTime();
    _streams->ReleaseStream(stream, 1);
    return result;
}

int SppUdpConnection::Recv(int streamId, void* buffer, int size, int* received, int timeoutMs) {
    UpdateActivityTime();
    *received = 0;
    if (getState() != CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::Recv(sock=%d), not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    Stream* stream = GetOpenStream(streamId);
    if (stream == nullptr) {
        TPN_LOG(TPN_WARNING, "SppUdpConnection::Recv(sock=%d): %d is not a valid stream id", _socket.load(), streamId);
        return SPP_ERROR_NO_STREAM;
    }
    const int result = stream->In().Recv(timeoutMs, buffer, size, received);
    int references = 1;
    // At end of stream the stream is closed, and its next packet number is recorded so that late
    // resends of its last packets still get acknowledged.
    if (result == SPP_EOS && stream->Close(true) == SPP_OK) {
        references = 2;
        _streams->NoteEnded(streamId, stream->In().GetNextPacketNumber());
    }
    _streams->ReleaseStream(stream, references);
    UpdateActivityTime();
    return result;
}

int SppUdpConnection::OpenStream(int* streamId) {
    UpdateActivityTime();
    *streamId = -1;
    if (getState() != CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::OpenStream(sock=%d), not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    }
    // The stream list picks a free id; it gives none when all are in use.
    Stream* stream = _streams->CreateStream(true, -1);
    if (stream == nullptr) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::OpenStream(sock=%d): all stream IDs are in use!", _socket.load());
        return SPP_ERROR_NO_STREAM_ID;
    }
    *streamId = stream->GetId();
    _streams->ReleaseStream(stream, 1);
    return SPP_OK;
}

int SppUdpConnection::CloseStream(int streamId, bool abort) {
    UpdateActivityTime();
    // Only NOT_CONNECTED is refused, so streams of a DEAD or CLOSED connection can still be
    // closed.
    if (getState() == NOT_CONNECTED) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::CloseStream(sock=%d): stream %d - not connected", _socket.load(),
                streamId);
        return SPP_ERROR_NOT_CONNECTED;
    }
    Stream* stream = GetOpenStream(streamId);
    if (stream == nullptr) {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::CloseStream(sock=%d): stream %d does not exists.", _socket.load(),
                streamId);
        return SPP_ERROR_NO_STREAM;
    }
    const int result = stream->Close(abort);
    if (result == SPP_ERROR_STALLED) {
        TPN_LOG(TPN_WARNING,
                "SppUdpConnection::CloseStream(sock=%d): stream %d aborted, the peer stopped acknowledging",
                _socket.load(), streamId);
        // Drops the table's reference; the next line drops the caller's.
        AbortStalledStream(stream);
        _streams->ReleaseStream(stream, 1);
        return SPP_ERROR_NO_STREAM;
    }
    if (result == SPP_OK) {
        TPN_LOG(TPN_DEBUG, "SppUdpConnection::CloseStream(sock=%d): ApiClientClose() successful on stream %d.",
                _socket.load(), streamId);
        // Only an abort is announced to the peer; a graceful close is not.
        if (abort)
            AbortTowardsPeer(streamId);
    }
    _streams->ReleaseStream(stream, result == SPP_OK ? 2 : 1);
    return result;
}

int SppUdpConnection::WaitForNewStream(int* streamId, int timeoutMs) {
    *streamId = -1;
    auto notConnected = [this] {
        TPN_LOG(TPN_ERROR, "SppUdpConnection::WaitForNewStream(sock=%d): not connected", _socket.load());
        return SPP_ERROR_NOT_CONNECTED;
    };
    // Tested before locking, so a closed connection fails at once.
    if (getState() != CONNECTED)
        return notConnected();
    std::unique_lock<std::mutex> lock(_newStreamMutex);
    auto woken = [this] { return !_newStreamIds.empty() || getState() != CONNECTED; };
    while (_newStreamIds.empty()) {
        // A negative time-out waits without limit in 500 ms slices; 2000 waits once for up to 2000
        // ms and then reports a time-out, and 0 checks once.
        const int slice = timeoutMs < 0 ? NEW_STREAM_WAIT_SLICE_MS : timeoutMs;
        _newStreamCondition.wait_for(lock, std::chrono::milliseconds(slice), woken);
        // The state is checked after every wait, before the queue, so a close ends the wait even
        // if ids were queued in the meantime.
        if (getState() != CONNECTED)
            return notConnected();
        if (timeoutMs >= 0 && _newStreamIds.empty())
            return SPP_ERROR_TIMEOUT;
    }
    UpdateActivityTime();
    *streamId = _newStreamIds.front();
    _newStreamIds.pop_front();
    return SPP_OK;
}

bool SppUdpConnection::IsStreamOpen(int streamId) {
    if (getState() != CONNECTED)
        return false;
    Stream* stream = GetOpenStream(streamId);
    if (stream == nullptr)
        return false;
    _streams->ReleaseStream(stream, 1);
    return true;
}

void SppUdpConnection::AbortStalledStream(Stream* stream) {
    // Tells the peer and resends until it acknowledges.
    AbortTowardsPeer(stream->GetId());
    // The table's reference: the stream is closed.
    Stream* tableReference = stream;
    _streams->ReleaseStream(tableReference, 1);
}

Stream* SppUdpConnection::GetOpenStream(int streamId) {
    Stream* stream = _streams->GetStream(streamId);
    // A stream still in the table but no longer open is released and reported as absent.
    if (stream != nullptr && !stream->IsOpen()) {
        _streams->ReleaseStream(stream, 1);
        stream = nullptr;
    }
    return stream;
}
