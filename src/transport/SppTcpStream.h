// One stream of a TCP relay connection: the credit this side may still
// send, and the ring buffer of received bytes with the credit they will
// return once the application has read them.
//
// The reader thread calls AddFrameIn and AddWindow; API threads call Recv,
// DecrementWindow and Close. Every wait is a timed slice that re-checks the
// stream and the connection, so nothing waits for a signal that never comes.
// Lock order: stream mutex, then the receive or the window mutex; the
// connection's state mutex is a leaf below them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "transport/CircularBuffer.h"
#include "transport/SppConnection.h"

// Bytes a sender may have in flight on one stream: the receiver's ring
// buffer holds exactly this much.
inline constexpr int TCP_STREAM_WINDOW = 65536;

class SppTcpStream {
public:
    SppTcpStream(SppConnection& connection, int streamId, bool createdByApiClient);
    SppTcpStream(const SppTcpStream&) = delete;
    SppTcpStream& operator=(const SppTcpStream&) = delete;

    int GetId() const { return _streamId; }
    bool IsOpen() const { return _isOpened; }
    // True once, for the first DATA frame of a stream this side opened.
    bool TakeOpenFlag() { return _openFlagPending.exchange(false); }

    // Takes `windowDecrement` bytes of send credit, waiting for WINDOW_UPDATEs
    // as long as the stream and the connection live. 0, or 20 / 30.
    [[nodiscard]] int DecrementWindow(int windowDecrement);
    void AddWindow(uint32_t increment);

    // Files a DATA frame's payload; `eos` marks the end of the stream. 70
    // when the payload exceeds the credit the peer was given (the ring
    // buffer's free space); 20 / 30 when the stream or connection is gone.
    [[nodiscard]] int AddFrameIn(const unsigned char* data, int size, bool eos);

    // Returns the bytes already buffered (at most `size`) at once; with none
    // waits up to `timeoutMs` (-1: no limit) for some. 0 with bytes (or with
    // none for size 0); 50 at the end of the stream; 21, 20, 30, 31.
    [[nodiscard]] int Recv(void* buffer, int size, int* received, int timeoutMs);

    // Bytes read by the application since the last call: the credit to
    // return to the peer.
    int TakeConsumedSinceUpdate();

    // 0 when this call closed the stream; 20 / 30 when it was closed.
    [[nodiscard]] int Close();

private:
    [[nodiscard]] int ClosedResult();

    SppConnection& _connection;
    const int _streamId;
    std::atomic<bool> _isOpened{true};
    std::atomic<bool> _openFlagPending;
    std::mutex _mutex;

    std::mutex _windowMutex;
    std::condition_variable _windowCondition;
    int64_t _writeWindow = TCP_STREAM_WINDOW;

    std::mutex _receiveMutex;
    std::condition_variable _dataCondition;
    CircularBuffer _buffer{TCP_STREAM_WINDOW};
    bool _eosReceived = false;
    int _consumedSinceUpdate = 0;
};
