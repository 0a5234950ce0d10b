// The Spp connection over a TCP socket that the connection server relays.
//
// TCP gives order and reliability; this class multiplexes the streams in
// frames (SppTcpFrame.h) and keeps a per-stream credit window so that a slow
// reader cannot be overrun: a sender spends credit per DATA payload and the
// receiver returns it, batched every 200 ms in one WINDOW_UPDATE frame, for
// the bytes its application has read. One reader thread receives and
// dispatches frames; Send writes frames in the caller's thread, one whole
// frame at a time under the send mutex.
//
// The connection turns DEAD when the reader meets a socket failure, the
// relay's close or a protocol error (a bad frame, more data than the credit
// allowed); it then shuts the link down, since the byte stream cannot be
// resynchronised. The link gets TCP keep-alive probes, so a half-open relay
// ends the connection within about 30 seconds.
//
// Lock order: close mutex, start mutex, stream locks, send mutex. The state
// mutex is a leaf.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport/SppConnection.h"
#include "transport/SppTcpFrame.h"
#include "transport/SppTypes.h"
#include "transport/TcpStreamList.h"

class SppTcpConnection : public SppConnection {
public:
    SppTcpConnection();
    ~SppTcpConnection() override;

    // Takes over `socket`, already connected to the relay; nothing is sent
    // and the deadline is not used.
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

private:
    void setState(int state);
    // The stream with one reference for the caller, or null when it is
    // missing or closed.
    SppTcpStream* getOpenStream(int streamId);
    // CLOSED is final: a late reader or start never reopens it.
    void setStateUnlessClosed(int state);
    [[nodiscard]] int startThread(int socket);
    void stopThread();
    void performReaderProcessing();
    // Waits up to `waitMs` (at most 200) for a frame to start: 21 when none did.
    [[nodiscard]] int readFrame(TpnFrameHeader& header, unsigned char* payload, int waitMs);
    [[nodiscard]] int readBytes(unsigned char* bytes, int size, bool header);
    [[nodiscard]] int processDataFrame(const TpnFrameHeader& frameHeader, const unsigned char* payload, int size);
    [[nodiscard]] int processWindowUpdateFrame(const TpnFrameHeader& frameHeader, const unsigned char* payload,
                                               int payloadSize);
    [[nodiscard]] int processAbortStreamFrame(const TpnFrameHeader& frameHeader);
    void sendWindowUpdates();
    [[nodiscard]] int sendFrame(const TpnFrameHeader& header, const unsigned char* payload, int size);
    void sendAbortStream(int streamId);
    [[nodiscard]] int WriteOutboundBuffer(const unsigned char* bytes, int size);

    std::mutex _stateMutex;
    int _state = NOT_CONNECTED;
    std::atomic<int> _socket{-1};
    sockaddr_in _relayAddress{};
    std::string _rdvLocation;
    std::string _rdvPeerName;
    uint32_t _rdvNumber = 0;
    std::mutex _closeMutex;
    std::mutex _sendMutex;
    std::mutex _startMutex;
    std::thread _readerThread;
    std::unique_ptr<TcpStreamList> _streams;
    std::mutex _newStreamMutex;
    std::deque<int> _newStreamIds;
    std::condition_variable _newStreamCondition;
};
