// The Spp connection over one UDP socket shared with the peer.
//
// RdVWithPeer punches through the NATs with rendezvous PING and ACK packets
// on the socket the rendezvous prepared. Once connected, a reader thread
// receives, checks and dispatches datagrams and sends acknowledgements, and a
// writer thread sends new data, retransmissions, keep-alives and stream
// aborts. API calls run in the callers' threads on the streams.
//
// Lock order: close mutex, start mutex, then stream locks (stream, window,
// acknowledgement), then pools. The state mutex is a leaf. Only datagrams
// from the peer's address (learned in the handshake) are accepted; that
// address is compared before anything else of a datagram is looked at, and
// the warnings about bad datagrams are rate-limited, so that a flood cannot
// flood the log.
//
// Under loss: the side that finished the handshake first answers its peer's
// late PINGs and ACKs with its ACK until the peer shows it is connected, and
// a side waiting for the final ACK takes the peer's DATA or KEEP-ALIVE for
// it. An idle side sends a KEEP-ALIVE every second, so that a few losses in
// a row cannot end the link.
//
// Neither thread polls: the reader sleeps until a datagram arrives or the
// next acknowledgements, statistics or dead-link check fall due; the writer
// until Send queues a packet, acknowledgements arrive, the retransmission
// check is due (only while packets are in flight), or the next keep-alive
// or abort resend. An idle connection thus wakes about twice a second.
// Acknowledgements go out every interval, or at once when a quarter of a
// send window of them is queued, and the writer applies them as soon as
// they arrive: a stream's window then moves with the round trip, not with
// the two intervals.
//
// Taking an abort for a live stream, a side aborts it towards the peer as
// well (resent until acknowledged): the abort may be stray or forged, and
// the peer's end must not wait on a stream that is gone here.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/CountingSemaphore.h"
#include "transport/SppAckQueue.h"
#include "transport/SppConnection.h"
#include "transport/SppDatagramSocket.h"
#include "transport/UdpStreamList.h"

class SppUdpConnection : public SppConnection, private UdpStreamHost {
public:
    // Diagnostics kept per connection; nothing in the transport reads them.
    enum StatIndex {
        STAT_DATA_SENT = 0,
        STAT_DATA_RECEIVED = 1,
        STAT_DATA_REFUSED = 2,
        STAT_ACK_SENT = 3,
        STAT_ACK_RECEIVED = 4,
        STAT_TRANSMISSIONS = 5, // 64 words, by retransmit counter
        STAT_PACKET_IN_PEAK = 69,
        STAT_PACKET_OUT_PEAK = 70,
        STAT_RESERVED = 71,
        STAT_COUNT = 72,
    };

    explicit SppUdpConnection(SppDatagramSocket& datagrams = SppDatagramSocket::System());
    ~SppUdpConnection() override;

    [[nodiscard]] int RdVWithPeer(int socket, sockaddr_in& peerAddress, int traversalBehavior,
                                  const std::string& rdvLocation, const std::string& rdvPeerName, uint32_t number,
                                  int deadlineMs) override;
    [[nodiscard]] int CloseConnection(bool closeSocket) override;
    [[nodiscard]] int Send(int streamId, const void* data, int size) override;
    [[nodiscard]] int Recv(int streamId, void* buffer, int size, int* received, int timeoutMs) override;
    bool IsClosed() override;
    [[nodiscard]] int OpenStream(int* streamId) override;
    [[nodiscard]] int CloseStream(int streamId, bool abort) override;
    [[nodiscard]] int WaitForNewStream(int* streamId, int timeoutMs) override;
    bool IsStreamOpen(int streamId) override;

    int getState();
    int GetSocket() const { return _socket; }
    uint32_t GetStat(int index) const { return _stats[index]; }
    // Datagrams dropped by the receive checks or for coming from another
    // address than the peer's.
    uint32_t GetInvalidDatagramCount() const { return _invalidDatagrams; }
    // The socket receive buffer the system granted, -1 before connecting.
    int GetReceiveBufferBytes() const { return _receiveBufferBytes; }

protected:
    enum class ThreadRole { READER, WRITER };
    // Starts one of the connection's threads; false when it cannot be made.
    virtual bool CreateThread(ThreadRole role, std::thread& thread, std::function<void()> body);

private:
    void OnPacketsQueued(int count) override;
    uint32_t NowTick() override;

    void setState(int state);
    // The open stream `streamId` with a reference for the caller, or null.
    Stream* GetOpenStream(int streamId);
    [[nodiscard]] int startThreads();
    int stopThreads();
    void WaitWhileNotConnected();
    // Ends the waits of the reader and the writer so that they see the
    // state.
    void WakeThreads();
    void PerformReaderProcessing();
    void PerformWriterProcessing();
    [[nodiscard]] int readPackets(int timeoutMs, std::vector<UdpPacketIn*>& packetsIn);
    [[nodiscard]] int readPacket(int timeoutMs, int socket, SppUdpPacket& packet, sockaddr_in* from);
    bool IsFromPeer(const sockaddr_in& from);
    // Aborts a stream whose peer stopped acknowledging (its Send or close
    // gave up) and tells the peer; the caller's reference stays.
    void AbortStalledStream(Stream* stream);
    void OnPacketReceived(UdpPacketIn*& packetIn);
    void OnReceivedRdvPacket();
    void OnReceivedDataPacket(UdpPacketIn*& packetIn);
    void OnReceivedAckPacket(const SppUdpPacket& packet);
    void OnReceivedAbortStream(int streamId);
    void OnReceivedAbortStreamAck(int streamId);
    void queueAck(int streamId, int packetNumber, int retransmitCounter);
    void sendAcks();
    void sendKeepAlive();
    void sendAbortStream(int streamId);
    void sendAbortStreamAck(int streamId);
    bool resendPendingAborts();
    // Sends ABORT_STREAM for `streamId`, resent until the peer acknowledges.
    void AbortTowardsPeer(int streamId);
    void notifyNewStream(int streamId);
    [[nodiscard]] int SendTpnPacket(SppUdpPacket& packet);
    [[nodiscard]] int SendTpnPacket(SppUdpPacket& packet, int socket, const sockaddr_in& address);
    [[nodiscard]] int sendControlPacket(int packetType, int streamId);
    void CopyPoolPeaks();

    SppDatagramSocket& _datagrams;
    std::mutex _stateMutex;
    int _state = NOT_CONNECTED;
    SppUdpResources _resources;
    std::mutex _closeMutex;
    std::mutex _startMutex;
    // Guards giving up the socket and the peer's address against a send
    // from an API thread (an abort) at the same time.
    std::mutex _linkMutex;
    std::atomic<int> _socket{-1};
    // Readable once the connection ends: wakes the reader's wait.
    int _wakeFd = -1;
    sockaddr_in _peerAddress{};
    SppAckQueue _pendingAcks;
    std::thread _readerThread;
    std::thread _writerThread;
    std::unique_ptr<UdpStreamList> _streams;
    std::mutex _newStreamMutex;
    std::deque<int> _newStreamIds;
    std::condition_variable _newStreamCondition;
    CountingSemaphore _sendSemaphore;
    std::array<std::atomic<uint32_t>, STAT_COUNT> _stats{};
    std::atomic<uint32_t> _invalidDatagrams{0};
    uint32_t _lastForeignLogTick = 0;
    bool _foreignLogged = false;
    SppLogLimiter _logLimiter;
    std::atomic<int> _receiveBufferBytes{-1};
    // The reader took acknowledgement records since its last batch (reader
    // only); it then tells the writer, which applies them at once.
    bool _acksReceived = false;
    std::atomic<bool> _writerWake{false};
    // Our final handshake ACK, for a peer that did not hear it. Reader only.
    SppUdpPacket _rdvAck;
    bool _peerShownConnected = false;
    bool _rdvAnswered = false;
    uint32_t _lastRdvAnswerTick = 0;
};
